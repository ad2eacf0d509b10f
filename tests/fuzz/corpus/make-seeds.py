#!/usr/bin/env python3
"""Writes the seed corpus of every harness (tests/fuzz/corpus/<harness>/): ordinary
inputs and each known hostile case. Run again after changing a case; the files are
committed, so the harnesses need nothing but them."""
import base64, json, os, shutil, zlib

here = os.path.dirname(os.path.abspath(__file__))


def put(harness, name, data):
    folder = os.path.join(here, harness)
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

for h in os.listdir(here):
    if os.path.isdir(os.path.join(here, h)):
        shutil.rmtree(os.path.join(here, h))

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
