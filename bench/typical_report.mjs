// A typical 100 KB panic report for the page benchmarks.
// The same shape as typical_report() in reader_bench.cpp.
export function typicalReport() {
  const header =
    '{"bug_type":"210","timestamp":"2024-03-11 09:14:52.00 +0700","os_version":"iPhone OS 16.1.1 (20B101)",' +
    '"roots_installed":0,"incident_id":"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D"}';
  let panic =
    'panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from ' +
    'thermalmonitord in 180 seconds\\nservice: thermalmonitord (2 induced crashes)\\nMissing sensor(s): TG0B ' +
    'TG1B\\nDebugger message: panic\\nMemory ID: 0x6\\nOS release type: User\\nOS version: 20B101\\n' +
    'Kernel version: Darwin Kernel Version 22.1.0: Thu Oct  6 19:34:16 PDT 2022; ' +
    'root:xnu-8792.42.7~1/RELEASE_ARM64_T8110\\n';
  for (let i = 0; i < 40; i += 1) panic += '\\t\\t  lr: 0xfffffff02352a5c8  fp: 0xffffffeb4493b650\\n';
  panic += 'loaded kexts:\\n';
  for (let i = 0; i < 60; i += 1) panic += `com.apple.driver.AppleDriver${i}\\t1.0.${i}\\n`;
  let body =
    '{"build":"iPhone OS 16.1.1 (20B101)","product":"iPhone14,2","incident":' +
    '"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D","crashReporterKey":"3f1c9e0a7b2d4c6e",' +
    `"panicString":"${panic}","processByPid":{`;
  for (let pid = 0; body.length < 90 * 1024; pid += 1) {
    if (pid > 0) body += ',';
    body +=
      `"${pid}":{"id":${pid},"name":"process${pid}","threadById":{"${1000 + pid}":{"id":${1000 + pid},` +
      '"state":["TH_WAIT","TH_UNINT"],"userFrames":[[0,12345],[0,23456],[1,34567]],"kernelFrames":[[0,98765],[0,87654]]}}}';
  }
  body += '},"binaryImages":[';
  for (let i = 0; body.length < 100 * 1024; i += 1) {
    if (i > 0) body += ',';
    body += `["1B3E0F4C-2D9A-8E7F-6A5B-4C3D2E1F0A${10 + (i % 90)}",${(18446744005107630080n - BigInt(i) * 16384n).toString()},"T"]`;
  }
  body += '],"osVersion":{"isEmbedded":true,"train":"iPhone OS 16.1.1","releaseType":"User","build":"20B101"}}';
  return `${header}\n${body}\n`;
}
