# JUCE 8 unpacked by scripts/install-deps.sh. Its juceaide cannot run on bookworm
# (it needs a newer glibc), so no juce_add_binary_data or juce_generate_juce_header:
# every module is compiled once into one static library that the program, the
# tests and the tools all link.
set(JUCE_ROOT /opt/juce-8.0.6 CACHE PATH "Prefix of the unpacked JUCE packages")
find_package(JUCE CONFIG REQUIRED PATHS ${JUCE_ROOT}/usr NO_DEFAULT_PATH) # no version: its check wants an exact match

# juce_gui_basics is built from a copy with the patches below:
# - juce-idle-vblank.patch: JUCE's Linux window runs its display-refresh timer at the
#   screen's rate (100 Hz where the screen names none) as long as the window lives, also
#   with nothing to draw, and every firing wakes the timer thread and the message thread;
#   the patch slows that timer while the window has nothing to draw.
# - juce-stranded-x-events.patch: the check for finished drawing reads every event that
#   has come into Xlib's queue, where it waited unseen until the next one arrived (a
#   window manager's resize was missed for as long as nothing else happened); the patch
#   hands such events on from the message loop.
# - juce-first-image-bounds.patch: the window sends its bounds to the server again when
#   it first draws, which the framework needs once; it did so each time it drew after
#   letting its image go in a few idle seconds, and so undid a resize by the window
#   manager that it had not read yet.
set(TVP_JUCE_PATCHES ${CMAKE_CURRENT_LIST_DIR}/patches/juce-idle-vblank.patch
                     ${CMAKE_CURRENT_LIST_DIR}/patches/juce-stranded-x-events.patch
                     ${CMAKE_CURRENT_LIST_DIR}/patches/juce-first-image-bounds.patch)
set(TVP_JUCE_PATCHED ${CMAKE_BINARY_DIR}/juce-patched)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TVP_JUCE_PATCHES})
set(patch_stamp "${JUCE_MODULES_DIR}")
foreach(patch ${TVP_JUCE_PATCHES})
  file(SHA256 ${patch} patch_hash)
  string(APPEND patch_stamp " ${patch_hash}")
endforeach()
if(EXISTS ${TVP_JUCE_PATCHED}/stamp)
  file(READ ${TVP_JUCE_PATCHED}/stamp applied_stamp)
endif()
if(NOT "${applied_stamp}" STREQUAL "${patch_stamp}")
  file(REMOVE_RECURSE ${TVP_JUCE_PATCHED})
  file(COPY ${JUCE_MODULES_DIR}/juce_gui_basics DESTINATION ${TVP_JUCE_PATCHED})
  set(patch_failed 0)
  foreach(patch ${TVP_JUCE_PATCHES})
    if(NOT patch_failed)
      execute_process(COMMAND patch -p1 --binary --quiet --forward --no-backup-if-mismatch -r -
                              -d ${TVP_JUCE_PATCHED} -i ${patch}
                      RESULT_VARIABLE patch_failed)
    endif()
  endforeach()
  if(patch_failed)
    file(REMOVE_RECURSE ${TVP_JUCE_PATCHED})
  else()
    file(WRITE ${TVP_JUCE_PATCHED}/stamp "${patch_stamp}")
  endif()
endif()
# Another JUCE than the patches were made for builds as it comes (the idle-window test
# then says that the refresh timer never slows down).
if(EXISTS ${TVP_JUCE_PATCHED}/stamp)
  set_property(TARGET juce_gui_basics PROPERTY INTERFACE_SOURCES
               ${TVP_JUCE_PATCHED}/juce_gui_basics/juce_gui_basics.cpp)
else()
  message(WARNING "${TVP_JUCE_PATCHES} do not apply to ${JUCE_MODULES_DIR}: JUCE's window is built unpatched")
endif()

find_package(ZLIB REQUIRED)
pkg_check_modules(CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_path(LAME_INC lame/lame.h REQUIRED)               # libmp3lame-dev ships no .pc file
find_library(LAME_LIB mp3lame REQUIRED)

add_library(juce_static STATIC)
target_link_libraries(juce_static
  PRIVATE juce::juce_gui_extra juce::juce_audio_utils juce::juce_audio_devices
          juce::juce_audio_formats juce::juce_cryptography juce::juce_dsp
  PUBLIC juce::juce_recommended_config_flags
         juce::pkgconfig_JUCE_IMG_LINUX_DEPS juce::pkgconfig_JUCE_CURL_LINUX_DEPS
         ZLIB::ZLIB PkgConfig::CODECS)
target_compile_definitions(juce_static PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 JUCE_STANDALONE_APPLICATION=1
  $<IF:$<CONFIG:Debug>,DEBUG=1;_DEBUG=1,NDEBUG=1;_NDEBUG=1>
  JUCE_WEB_BROWSER=0 JUCE_USE_CURL=1 JUCE_LOAD_CURL_SYMBOLS_LAZILY=0 JUCE_ALSA=1 JUCE_JACK=1
  JUCE_USE_MP3AUDIOFORMAT=0 JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_FLAC=1 JUCE_USE_OGGVORBIS=1
  JUCE_PLUGINHOST_VST3=0 JUCE_PLUGINHOST_LV2=0 JUCE_PLUGINHOST_LADSPA=0
  JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_MODAL_LOOPS_PERMITTED=1)
# consumers see the same definitions and include paths as the modules were built with
target_compile_definitions(juce_static INTERFACE $<TARGET_PROPERTY:juce_static,COMPILE_DEFINITIONS>)
target_include_directories(juce_static INTERFACE $<TARGET_PROPERTY:juce_static,INCLUDE_DIRECTORIES>)
