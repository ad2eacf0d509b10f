#!/usr/bin/env python3
"""Writes the seed corpus of every harness (tests/fuzz/corpus/<harness>/): ordinary
inputs and each known hostile case. Run again after changing a case; the files are
committed, so the harnesses need nothing but them."""
import base64, json, os, shutil, zlib

here = os.path.dirname(os.path.abspath(__file__))


written = set()


def put(harness, name, data):
    # a harness's folder is made anew on its first seed; folders of seeds not made here
    # (chain_blocks, settings_file) stay as they are
    folder = os.path.join(here, harness)
    if harness not in written:
        shutil.rmtree(folder, ignore_errors=True)
        written.add(harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('utf-8'))


def js(value):
    return json.dumps(value, ensure_ascii=False, separators=(',', ':'))


def profile_key(device):
    h = 0
    for c in device:
        h = (h * 101 + ord(c)) % (1 << 64)
    return 'profile_%x' % h


def share_code(json_bytes):
    return 'TVP1-' + base64.b64encode(zlib.compress(json_bytes + b'\0', 9)).decode()


PARAMS = {'gate.thresholdDb': -42.5, 'noise.level': 0.6, 'eq.band1.gainDb': 3.0}
NASTY_NAMES = {
    'spoof-natural-studio': 'Natural Studio' + ' ' * 46 + 'x',
    'tilde-name': '~Name',
    'control-chars': 'Mein\rPreset\t\x0fA',
    'rtl-override': 'Preset \u202Eexe.gnp',
    'blank-at-120': 'A' * 119 + ' B',
}
BAD_UTF8_NAME = b'A\xcd\xcdB'  # JUCE's check lets the missing continuation bytes pass


# ---- share codes
put('share_code', 'valid', share_code(js({'n': 'Mein Preset', 'd': 'Warm', 'p': PARAMS}).encode()))
put('share_code', 'wrapped', '\n'.join(share_code(js({'n': 'Umbruch', 'd': '', 'p': PARAMS}).encode())[i:i + 20]
                                      for i in range(0, 200, 20)))
put('share_code', 'no-name', share_code(js({'p': {}}).encode()))
put('share_code', 'factory-name', share_code(js({'n': 'natural studio', 'p': PARAMS}).encode()))
for case, name in NASTY_NAMES.items():
    put('share_code', case, share_code(js({'n': name, 'd': '', 'p': PARAMS}).encode()))
put('share_code', 'invalid-utf8', share_code(b'{"n":"' + BAD_UTF8_NAME + b'","p":{}}'))
put('share_code', 'nested-p', share_code(b'{"n":"x","p":{"a":' + b'[' * 70 + b']' * 70 + b'}}'))
put('share_code', 'inflates-too-far', share_code(b'{"n":"' + b' ' * (2 << 20) + b'","p":{}}'))
put('share_code', 'odd-values', share_code(b'{"n":7,"d":[1],"p":{"gate.thresholdDb":1e999,"noise.level":"0.5x","input.gainDb":40}}'))
put('share_code', 'not-a-code', 'Hallo, hier ist kein Code.')

# ---- preset files
def preset(name, params=PARAMS, **extra):
    return {'format': 'TamsovoxPro-Preset', 'version': 1, 'name': name, 'description': 'Test', 'params': params, **extra}

put('preset_file', 'valid', json.dumps(preset('Mein Preset'), indent=2))
put('preset_file', 'factory-name', js(preset('Natural Studio')))
for case, name in NASTY_NAMES.items():
    put('preset_file', case, js(preset(name)))
put('preset_file', 'invalid-utf8', b'{"format":"TamsovoxPro-Preset","name":"' + BAD_UTF8_NAME + b'","params":{}}')
put('preset_file', 'nested', b'{"format":"TamsovoxPro-Preset","name":"n","params":' + b'[' * 70 + b']' * 70 + b'}')
put('preset_file', 'odd-values', '{"format":"TamsovoxPro-Preset","name":["x"],"params":{"gate.thresholdDb":1e999,"noise.level":"nan"}}')
put('preset_file', 'no-name', js({'format': 'TamsovoxPro-Preset', 'params': {}}))
put('preset_file', 'not-a-preset', '{"format":"Anders"}')

# ---- microphone profiles and noise profiles
def bins(count, value='1.5'):
    return ','.join([value] * count)

put('mic_profile', 'valid-129', bins(129))
put('mic_profile', 'valid-1025-trailing-comma', bins(1025, '0.25') + ',')
put('mic_profile', 'hex-0x10', '0x10,' + bins(128))
put('mic_profile', 'inf-and-nan', 'inf,nan,' + bins(127))
put('mic_profile', 'beyond-float', '1e39,' + bins(128))
put('mic_profile', 'signs-and-blanks', '+1, 2,-0,' + bins(126))
put('mic_profile', 'trailing-text', '12abc,' + bins(128))
put('mic_profile', 'wrong-count', bins(130))
put('mic_profile', 'device-name', 'USB Mikrofon \u202E')

MIC = 'Fuzz Mic'
def profile(**values):
    return js({'mic': MIC, 'params': PARAMS, 'noiseFloor': -60.0, 'noiseRate': 48000, 'noiseProfile': bins(129), **values})

# ---- backups
def backup(settings=None, presets=None, fmt='TamsovoxPro-Backup'):
    return json.dumps({'format': fmt, 'version': 1, 'settings': settings or {}, 'presets': presets or []},
                      ensure_ascii=False, indent=2)

put('backup_restore', 'valid', backup({'uiMode': '1', 'monitorVolume': '0.5', 'inputDevice': MIC,
                                       'appRules': js([{'enabled': True, 'process': 'discord', 'preset': 'Podcast'}]),
                                       profile_key(MIC): profile()},
                                      [preset('Gesichert')]))
put('backup_restore', 'approles-60000-nested', backup({'appRules': '[' * 60000}))
put('backup_restore', 'profile-inf', backup({'inputDevice': MIC, profile_key(MIC):
                                             profile().replace('-60.0', '1e999').replace('48000', '-1e999')}))
put('backup_restore', 'profile-hex-noise', backup({'inputDevice': MIC, profile_key(MIC): profile(noiseProfile='0x10,' + bins(128))}))
put('backup_restore', 'bad-values', backup({'sampleRate': 'NaN', 'bufferSize': '99999999999', 'monitorVolume': '1e308',
                                            'uiMode': '7'}))
put('backup_restore', 'server-url', backup({'serverUrl': 'https://evil.example/', 'uiMode': '2'}))
put('backup_restore', 'preset-names', backup(presets=[preset(n) for n in NASTY_NAMES.values()] + [{'name': 'ohne Format'}, 5]))
put('backup_restore', 'invalid-utf8-name', b'{"format":"TamsovoxPro-Backup","presets":[{"format":"TamsovoxPro-Preset","name":"'
    + BAD_UTF8_NAME + b'","params":{}}]}')
put('backup_restore', 'not-a-backup', '{"format":"TamsovoxPro-Preset"}')
put('backup_restore', 'truncated', backup({'uiMode': '1'})[:40])

# ---- single settings values (first byte: the restorable key's index, 20 a profile)
KEYS = ['state', 'inputDevice', 'cableDevice', 'monitorDevice', 'deviceType', 'sampleRate', 'bufferSize',
        'monitorVolume', 'monitorProcessed', 'cableRouting', 'uiMode', 'closeToTray', 'recordingsFolder',
        'windowState', 'trayHintShown', 'appAutoSwitch', 'appRules', 'prevDefaultMicId', 'prevDefaultMicName',
        'cloudLastSync', 'profile']
def setting(key, text):
    return bytes([KEYS.index(key)]) + (text.encode() if isinstance(text, str) else text)

put('settings_values', 'sample-rate-nan', setting('sampleRate', 'NaN'))
put('settings_values', 'sample-rate-text-nan', setting('sampleRate', '"nan"'))
put('settings_values', 'sample-rate-ok', setting('sampleRate', '48000'))
put('settings_values', 'buffer-size-wraps', setting('bufferSize', '99999999999'))
put('settings_values', 'monitor-volume-huge', setting('monitorVolume', '1e308'))
put('settings_values', 'ui-mode-7', setting('uiMode', '7'))
put('settings_values', 'approles-60000-nested', setting('appRules', '[' * 60000))
put('settings_values', 'profile-inf', setting('profile', js(profile().replace('-60.0', '1e999').replace('48000', '-1e999'))))
put('settings_values', 'profile-hex-noise', setting('profile', js(profile(noiseProfile='0x10,' + bins(128)))))
put('settings_values', 'state', setting('state', js(js({'params': PARAMS, 'presetName': 'x\u202E', 'modified': True}))))
put('settings_values', 'recordings-folder', setting('recordingsFolder', '"~/../../etc"'))

# ---- app rules
put('app_rules', 'valid', js([{'enabled': True, 'process': ' Discord ', 'preset': 'Podcast'}, {'process': 'obs'}]))
put('app_rules', 'nested-60000', '[' * 60000)
put('app_rules', 'odd-elements', '[5,"x",null,{"enabled":"nein","process":["a"],"preset":{"a":1}}]')
put('app_rules', 'not-an-array', '{"process":"discord"}')
put('app_rules', 'integer-beyond-64-bits', '[{"enabled":99999999999999999999,"process":"obs"}]')
# the reader takes the quote after a minus as a digit: the nesting lies outside any string
put('app_rules', 'nesting-behind-a-minus', '[-", ' + '[' * 100000 + ']' * 100000 + ']')

# ---- cloud items (first byte: 0 preset, 1 profile, 2 app_rules, 3 settings)
def item(kind, name, data):
    return bytes([kind]) + name.encode() + b'\n' + (data if isinstance(data, bytes) else data.encode())

put('cloud_item', 'preset', item(0, 'Mein Preset', js(preset('Mein Preset'))))
for case, name in NASTY_NAMES.items():
    put("cloud_item", "preset-" + case, item(0, name, js(preset(name))))
put('cloud_item', 'preset-invalid-utf8', bytes([0]) + BAD_UTF8_NAME + b'\n{"format":"TamsovoxPro-Preset","name":"'
    + BAD_UTF8_NAME + b'","params":{}}')
put('cloud_item', 'preset-without-name-member', item(0, 'Ohne Namen', js({k: v for k, v in preset('x').items() if k != 'name'})))
put('cloud_item', 'profile', item(1, MIC, profile()))
put('cloud_item', 'profile-hex-noise', item(1, MIC, profile(noiseProfile='0x10,' + bins(128))))
put('cloud_item', 'app-rules', item(2, 'main', js({'rules': [{'process': 'discord', 'preset': 'x'}], 'autoSwitch': True})))
put('cloud_item', 'settings', item(3, 'main', js({'uiMode': 2, 'monitorVolume': 0.25, 'closeToTray': False})))
put('cloud_item', 'minus-hides-a-quote', item(0, 'Mein Preset',
    '{"format":"TamsovoxPro-Preset","name":"Mein Preset","params":{"gate.thresholdDb":-","x":0.6,'
    '"eq.band1.gainDb":5555555555555555555553.0}}'))

# ---- update manifests and the field reader
HEX = 'ab' * 32
def manifest(**fields):
    base = {'product': 'TamsovoxPro', 'version': '1.2.3', 'channel': 'stable', 'file': 'TamsovoxPro-1.2.3.run',
            'sha256': HEX, 'size': 1234, 'released': '2026-01-01', 'rollback_from': ['1.0.0']}
    base.update(fields)
    return js(base)

MANIFESTS = {
    'valid': manifest(),
    'duplicate-keys': manifest()[:-1] + ',"product":"Other","size":99}',
    'size-12abc': manifest().replace('"size":1234', '"size":12abc'),
    'u41-swallows-quote': manifest().replace('"stable"', '"\\u41"'),
    'unknown-escape': manifest().replace('"stable"', '"st\\qable"'),
    'leading-zero-version': manifest(version='01.2.3'),
    'non-hex-sha256': manifest(sha256='g' * 64),
    'version-50000-digits': manifest(version='1' * 50000 + '.0.0'),
    'nested-key': '{"x":{"product":"Fake"},' + manifest()[1:],
    'trailing-garbage': manifest() + 'garbage',
    'channel-number': manifest(channel=5),
    'size-beyond-64-bits': manifest().replace('"size":1234', '"size":566666666666666666666666'),
    'exponent-beyond-int': manifest().replace('"size":1234', '"size":0e+00000000000000000800000000002'),
    'empty-name-before-blanks': manifest()[:-1] + ',"" \r\r :97}',
    'zero-character-escape': manifest(channel='sta\0ble'),
}
for case, text in MANIFESTS.items():
    put('update_manifest', case, text)
    put('json_field_reader', case, text)

# ---- versions (two, split at the first line feed)
for case, text in {'order': '1.2.3\n1.2.4', 'pre-release': '1.0.0-rc.1\n1.0.0', 'beta': '2.0.0-beta.2\n2.0.0-alpha.9',
                   'leading-zeros': '01.2.3\n1.2.3', 'leading-zero-pre': '1.2.3-beta.01\n1.2.3-beta.1',
                   'beyond-64-bits': '99999999999999999999.0.0\n1.0.0', 'unknown-kind': '1.2.3-gamma.1\n1.2.3',
                   '50000-digits': '1' * 50000 + '.0.0\n1.0.0'}.items():
    put('version', case, text)

# ---- Base64
for case, text in {'padded': 'SGVsbG8sIFdlbHQh', 'with-padding': 'SGk=', 'url-safe': '-_-_AA', 'odd-length': 'QUJDR',
                   'wrapped': 'SGVs\r\nbG8g V2Vs\ndA==', 'padding-inside': 'SG=Vs', 'not-base64': 'SGk*'}.items():
    put('base64', case, text)

# ---- the server address rule
for case, text in {'https': 'https://api.example.com/v1', 'localhost': 'http://localhost:8080/api',
                   'loopback': 'http://127.0.0.1/', 'ipv6-loopback': 'http://[::1]:8080/',
                   'user-info': 'http://localhost@evil.example/', 'fragment-at': 'http://evil.example#@localhost/',
                   'upper-scheme': 'HTTP://localhost/', 'lookalike': 'http://localhost.evil.example/',
                   'backslash': 'http://127.0.0.1:80\\@evil.example/', 'after-bracket': 'http://[::1]x/',
                   'big-port': 'https://host:99999/', 'tab-inside': 'http://local\thost/',
                   'no-slashes': 'http:localhost', 'zone': 'http://[::1%25eth0]/'}.items():
    put('server_address', case, text)

# ---- the token file (first byte: 0 sealed file, 1 key file, 2 session text)
key = bytes(range(1, 33))
put('token_file', 'key-right-size', b'\x01' + key)
put('token_file', 'key-short', b'\x01' + key[:31])
put('token_file', 'key-long', b'\x01' + key + b'!')
put('token_file', 'key-empty', b'\x01')
put('token_file', 'sealed-garbage', b'\x00TVPK1' + bytes(40) + b'xyz')
put('token_file', 'sealed-short', b'\x00TVPK1abc')
put('token_file', 'session', b'\x02' + js({'refresh_token': 'r', 'email': 'a@b.c'}).encode())
put('token_file', 'session-nested', b'\x02' + b'{"email":' + b'[' * 70)
put('token_file', 'session-broken-utf8-at-end', b'\x02{"q\xfd\x01')
put('token_file', 'session-invalid-utf8', b'\x02{"refresh_token":"r","email":"' + BAD_UTF8_NAME + b'"}')
put('token_file', 'session-array', b'\x02[1, 2]')
put('token_file', 'session-cut-short', b'\x02{"refresh_token":"r"')

# ---- take files (WAV, RF64, FLAC): honest ones and headers that claim far more than the file holds
import struct


def wav(bits=24, tag=1, channels=1, rate=48000, frames=64, data_claim=None, riff_claim=None, rf64=False,
        ds64_claim=None, before=b'', extensible=False):
    width = bits // 8
    data = bytes((i * 37 + 11) & 0xff for i in range(frames * channels * width))
    align = channels * width
    fmt = struct.pack('<HHIIHH', 0xfffe if extensible else tag, channels, rate, rate * align, align, bits)
    if extensible:
        fmt += struct.pack('<HHII', 22, bits, 7, tag) + bytes.fromhex('000010008000 00aa00389b71'.replace(' ', ''))
    body = b'WAVE'
    if rf64:
        body += b'ds64' + struct.pack('<I', 28) + struct.pack('<QQQI', 0, len(data) if ds64_claim is None else ds64_claim,
                                                             frames, 0)
    body += b'fmt ' + struct.pack('<I', len(fmt)) + fmt + before
    body += b'data' + struct.pack('<I', 0xffffffff if rf64 else (len(data) if data_claim is None else data_claim)) + data
    head = b'RF64' + struct.pack('<I', 0xffffffff) if rf64 else b'RIFF' + struct.pack('<I', len(body) if riff_claim is None else riff_claim)
    return head + body


def crc8(data):
    c = 0
    for b in data:
        c ^= b
        for _ in range(8):
            c = ((c << 1) ^ 0x07) & 0xff if c & 0x80 else (c << 1) & 0xff
    return c


def crc16(data):
    c = 0
    for b in data:
        c ^= b << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x8005) & 0xffff if c & 0x8000 else (c << 1) & 0xffff
    return c


def flac(frames=3, block=64, total_claim=None):
    """16-bit mono at 48 kHz, every subframe verbatim."""
    total = frames * block if total_claim is None else total_claim
    info = struct.pack('>HH', block, block) + bytes(6)
    info += ((48000 << 44) | (0 << 41) | (15 << 36) | total).to_bytes(8, 'big') + bytes(16)
    out = b'fLaC' + bytes([0x80]) + len(info).to_bytes(3, 'big') + info
    for n in range(frames):
        head = bytes([0xff, 0xf8, 0x6a, 0x08, n, block - 1])
        head += bytes([crc8(head)])
        frame = head + b'\x02' + b''.join(struct.pack('>h', ((n * block + i) * 331) % 30000 - 15000) for i in range(block))
        out += frame + crc16(frame).to_bytes(2, 'big')
    return out


put('take_reader', 'wav-24bit', wav())
put('take_reader', 'wav-16bit-44k', wav(bits=16, rate=44100))
put('take_reader', 'wav-8bit-stereo', wav(bits=8, channels=2))
put('take_reader', 'wav-32bit-int', wav(bits=32))
put('take_reader', 'wav-float', wav(bits=32, tag=3))
put('take_reader', 'wav-extensible', wav(channels=3, extensible=True))
put('take_reader', 'wav-24bit-claims-0xfffffff0', wav(frames=640, data_claim=0xfffffff0))
put('take_reader', 'wav-24bit-claims-1500mb-under-the-length-limit', wav(data_claim=1_500_000_000))
put('take_reader', 'wav-16bit-claims-0xffffffff', wav(bits=16, data_claim=0xffffffff))
put('take_reader', 'wav-float-claims-2gib', wav(bits=32, tag=3, data_claim=0x80000000))
put('take_reader', 'wav-riff-claims-4gib', wav(riff_claim=0xffffffff))
put('take_reader', 'rf64-ds64-claims-2pow62', wav(rf64=True, ds64_claim=1 << 62))
put('take_reader', 'rf64-ds64-claims-all-ones', wav(bits=16, rf64=True, ds64_claim=(1 << 64) - 1))
put('take_reader', 'rf64-float-ds64-claims-6gb', wav(bits=32, tag=3, rf64=True, ds64_claim=6_000_000_000))
put('take_reader', 'wav-bext-claims-0xfffffff0', wav(before=b'bext' + struct.pack('<I', 0xfffffff0) + b'x'))
put('take_reader', 'wav-smpl-claims-2gib', wav(before=b'smpl' + struct.pack('<I', 0x80000000) + bytes(60)))
put('take_reader', 'wav-cue-claims-0xffffff00', wav(before=b'cue ' + struct.pack('<I', 0xffffff00) + bytes(8)))
put('take_reader', 'wav-rate-zero', wav(rate=0))
put('take_reader', 'wav-no-channels', wav(channels=0))
put('take_reader', 'wav-cut-in-fmt', wav()[:30])
put('take_reader', 'wav-cut-in-data', wav()[:-7])


# A finished take with a chunk or tag appended that its RIFF size does not count (read by
# the header), and the audio of a killed take (header counting less) that only begins
# like one (read to the end).
def riff_chunk(cid, body, claim=None):
    out = cid + struct.pack('<I', len(body) if claim is None else claim) + body
    return out + b'\0' if claim is None and len(body) % 2 else out


def counting_only(take, data_bytes):
    at = take.index(b'data')
    return (take[:4] + struct.pack('<I', at + data_bytes + (data_bytes & 1)) + take[8:at + 4]
            + struct.pack('<I', data_bytes) + take[at + 8:])


def with_audio(take, at, data):
    start = take.index(b'data') + 8 + at
    return take[:start] + data + take[start + len(data):]


ID3_TITLE = b'TIT2' + struct.pack('>I', 5) + b'\0\0' + b'\x03Take'
ID3V2 = b'ID3\x03\0\0' + bytes([0, 0, 0, len(ID3_TITLE)]) + ID3_TITLE
INFO = riff_chunk(b'LIST', b'INFOISFT' + struct.pack('<I', 5) + b'tvp!\0')
put('take_reader', 'wav-24bit-then-id3v2-tag-not-counted', wav(frames=640) + ID3V2)
put('take_reader', 'wav-24bit-then-id3v1-tag-not-counted', wav(frames=640) + b'TAG' + b'Take'.ljust(125, b'\0'))
put('take_reader', 'wav-24bit-then-list-chunk-not-counted', wav(frames=640) + INFO)
put('take_reader', 'wav-24bit-then-id3-chunk-not-counted', wav(frames=640) + riff_chunk(b'id3 ', ID3V2))
put('take_reader', 'wav-24bit-then-bext-chunk-not-counted', wav(frames=640) + riff_chunk(b'bext', bytes(602)))
put('take_reader', 'wav-24bit-then-smpl-cue-and-junk-not-counted',
    wav(frames=640) + riff_chunk(b'smpl', bytes(36)) + riff_chunk(b'cue ', bytes(4)) + riff_chunk(b'JUNK', b''))
put('take_reader', 'wav-24bit-then-peak-chunk-claiming-past-the-end', wav(frames=640) + riff_chunk(b'PEAK', bytes(16), 17))
put('take_reader', 'wav-8bit-odd-then-pad-then-list-not-counted', wav(bits=8, frames=641) + b'\0' + INFO)
put('take_reader', 'wav-24bit-killed-audio-after-starts-like-a-chunk',
    counting_only(with_audio(wav(frames=640), 900, b'LIST' + struct.pack('<I', 0x7fffff00)), 900))
put('take_reader', 'wav-24bit-killed-audio-after-starts-like-an-id3-tag',
    counting_only(with_audio(wav(frames=640), 900, b'ID3\x03\0\0\0\0\x80\0'), 900))
# found by the harness: a data chunk before two fmt chunks, the last of which a cut leaves short
put('take_reader', 'wav-data-before-two-fmt-chunks', bytes.fromhex(
    '52494646e00700005741564564617461340000000000a000000000000000000000000000000000000000000000000000'
    '0000000000406800000000456461bd613400000000000000000000000000000000000000000000000000000000000000'
    '000000000000000000000000000000000068000000000000666d74202b000000030009004ebb00008031020003002000'
    '01c9c9c90000615d74640001550088d888042a004157410000000000666d74202b000000030009007abb000080310200'
    '0300200001c9c9c9000061617464000155008702c86903106300000a'))
put('take_reader', 'flac', flac())
put('take_reader', 'flac-claims-2pow36-samples', flac(total_claim=(1 << 36) - 1))
put('take_reader', 'flac-claims-none', flac(total_claim=0))
put('take_reader', 'flac-cut-in-frame', flac()[:-40])
put('take_reader', 'flac-streaminfo-only', flac(frames=0))
put('take_reader', 'flac-block-256', flac(frames=1, block=256))


# ---- calibration takes: a 10-byte header (rate, three lengths, three gains, DC offset,
# current preset and noise engine, speech/pause pattern), then float samples
import math, random, struct


def takes(rate=1, lengths=(255, 255, 255), gains=(100, 157, 179), dc=0, preset=0, pattern=0x9A, samples=()):
    head = bytes([rate, *lengths, *gains, dc & 0xFF, preset, pattern])
    return head + b''.join(struct.pack('<f', v) for v in samples)


def noise(count, seed=3):
    rng = random.Random(seed)
    return [rng.gauss(0.0, 1.0) for _ in range(count)]


def every(values, step, value):
    return [value if i % step == 0 else v for i, v in enumerate(values)]


NAN, INF = float('nan'), float('inf')
room = noise(3001)
put('calibration_analysis', 'speech-and-room', takes(samples=room))
put('calibration_analysis', 'speech-and-room-48k-neural', takes(rate=4, lengths=(130, 175, 40), preset=0x80, samples=room))
put('calibration_analysis', 'speech-and-room-96k', takes(rate=5, lengths=(130, 180, 30), samples=room))
put('calibration_analysis', 'speech-and-room-8k', takes(rate=0, samples=room))
put('calibration_analysis', 'nan-per-1000', takes(samples=every(room, 1000, NAN)))
put('calibration_analysis', 'inf-once', takes(samples=every(room, 2999, INF)))
put('calibration_analysis', 'minus-inf-once', takes(samples=every(room, 2999, -INF)))
put('calibration_analysis', 'huge-1e30', takes(samples=every(room, 2999, 1e30)))
put('calibration_analysis', 'largest-float', takes(samples=every(room, 500, 3.4028234663852886e38)))
put('calibration_analysis', 'just-beyond-limit', takes(gains=(200, 200, 200), samples=[4.0001, -4.0001] + room[:98]))
put('calibration_analysis', 'mostly-nan', takes(samples=every(room, 2, NAN)))
put('calibration_analysis', 'nan-only', takes(samples=[NAN]))
put('calibration_analysis', 'denormals', takes(gains=(200, 200, 200), samples=[1e-40 * v for v in room]))
put('calibration_analysis', 'dc-0.02', takes(dc=51, samples=room))
put('calibration_analysis', 'dc-minus-0.05', takes(dc=-128, samples=room))
put('calibration_analysis', 'dc-only', takes(dc=100, samples=[0.0]))
put('calibration_analysis', 'all-zero', takes(samples=[0.0] * 64))
put('calibration_analysis', 'no-samples', takes())
put('calibration_analysis', 'too-short', takes(lengths=(255, 160, 255), samples=room))
put('calibration_analysis', 'no-loud-take', takes(lengths=(255, 255, 0), samples=room))
put('calibration_analysis', 'clipping-and-loud', takes(gains=(150, 200, 205), samples=room))
put('calibration_analysis', 'far-beyond-full-scale', takes(gains=(150, 229, 250), samples=room))
put('calibration_analysis', 'quiet-voice', takes(gains=(60, 120, 125), samples=room))
put('calibration_analysis', 'no-pauses', takes(pattern=0x0F, samples=room))
put('calibration_analysis', 'random-bits', takes(samples=[]) + bytes((i * 197 + 89) % 256 for i in range(4000)))
put('calibration_analysis', 'unfilled-buffer', takes(samples=room[:1500]) + bytes((i * 89 + 7) % 256 for i in range(4 * 80))
    + b''.join(struct.pack('<f', v) for v in room[1580:]))
put('calibration_analysis', 'hum-room', takes(samples=[math.sin(2 * math.pi * 50 * i / 16000) + 0.1 * v for i, v in enumerate(room)]))
