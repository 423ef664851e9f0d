import { describe, expect, it } from 'vitest';
import { reply } from '../knowledge/fixtures/replies';
import { panicDetailsOf, panicLineOf } from './panicDetails';

const details = (report: Record<string, unknown>) => Object.fromEntries(panicDetailsOf(report).map((d) => [d.label, d.text]));

describe('panic details of the inspection card', () => {
  it('lists the panic line, its addresses, the panicked task, the build and the time as the report has them', () => {
    const report = {
      dorer_string:
        'panic(cpu 1 caller 0xfffffff0217a2c10): Kernel data abort. at pc 0xfffffff021b4a1c8, lr 0xfffffff021b4a0f4\n\t  far: 0x0000000000000010 esr: 0x96000006\nPanicked task 0xffffffe19b5e4678: 5 pages, 12 threads: pid 95: backboardd\n',
      timestamp: '2026-03-10 10:00:00.00 +0700',
      device_info: { ios_version: '17.2', ios_build: '21C62' },
    };
    expect(details(report)).toEqual({
      'Dòng panic': 'panic(cpu 1 caller 0xfffffff0217a2c10): Kernel data abort. at pc 0xfffffff021b4a1c8, lr 0xfffffff021b4a0f4',
      caller: '0xfffffff0217a2c10',
      pc: '0xfffffff021b4a1c8',
      far: '0x0000000000000010',
      'Tác vụ bị panic': 'pid 95: backboardd',
      'Bản iOS': 'iOS 17.2 (21C62)',
      'Thời điểm sự cố': '2026-03-10 10:00:00.00 +0700',
    });
  });

  it('reads a captured reply, and leaves out what a report does not hold', () => {
    expect(details(reply('springboard-12-5'))).toEqual({
      'Dòng panic': 'panic(cpu 1 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from SpringBoard in 180 seconds',
      caller: '0xfffffff02a1c3f58',
      'Bản iOS': 'iOS 17.2 (21C62)',
      'Thời điểm sự cố': '2026-03-04 10:00:00.00 +0700',
    });
    expect(panicDetailsOf({ dorer_string: ' \n' })).toEqual([]);
    expect(details({ dorer_string: 'pc=0x1 far=0x2' })).toEqual({ 'Dòng panic': 'pc=0x1 far=0x2', pc: '0x1', far: '0x2' });
  });

  // An older text report's "OS version: 16A405" is the build, never the iOS version.
  it.each([
    ['a captured legacy reply', reply('legacy-build-11-8'), { 'Bản dựng iOS': '16A405' }],
    ['a bare build in the device facts only', { device_info: { ios_build: '20D67' } }, { 'Bản dựng iOS': '20D67' }],
    ['a bare build with a version read elsewhere', { os_version: '21C62', device_info: { ios_version: '17.2' } }, { 'Bản iOS': 'iOS 17.2' }],
    ['a whole OS line', { os_version: 'iPhone OS 15.8.3 (19H386)', device_info: { ios_build: '19H386' } }, { 'Bản iOS': 'iPhone OS 15.8.3 (19H386)' }],
  ])('the iOS line of %s', (_, report, expected) => {
    const shown = details({ dorer_string: 'panic(cpu 0 caller 0x1): x', ...report });
    expect(Object.fromEntries(Object.entries(shown).filter(([label]) => label.startsWith('Bản ')))).toEqual(expected);
  });

  it.each([
    ['panic(cpu 3 caller 0xfffffff01e2c8f3c): Undefined kernel instruction: pc=0xfffffff01e7a1b20', 'Undefined kernel instruction'],
    ['panic(cpu 0 caller 0xfffffff028c5c6c0): initproc exited -- exit reason namespace 2 subcode 0x4', 'initproc exited'],
    ['panic(cpu 1 caller 0xfffffff0217a2c10): Kernel data abort. at pc 0xfffffff021b4a1c8, lr 0xfffffff021b4a0f4', 'Kernel data abort'],
    ['no panic line of the usual form', ''],
  ])('marks the message of the panic line %#', (text, token) => {
    expect(panicLineOf(`\n${text}\nDebugger message: panic`)).toEqual({ line: text, token });
  });
});
