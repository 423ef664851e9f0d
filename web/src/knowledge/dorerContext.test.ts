import { describe, expect, it } from 'vitest';
import { closedListRepair, editDistance, I2C_DEVICE_LIST, WATCHDOG_SERVICE_LIST } from './closedList';
import { readAopContext, readDorerContext, readI2cContext, readWatchdogContext } from './dorerContext';
import { asOcrReply, reply, textReply } from './fixtures/replies';
import { dorerPreamble, hintPreamble, watchdogPreamble } from './preamble';
import {
  arrayRangeStart,
  isArrayUncertain,
  isReconciledSensorValue,
  parserSmcTargetEvidence,
  sensorValue,
  zeroBasedSArrays,
} from './sensorArrays';
import { textAtSpan } from './spans';

describe('preamble cuts', () => {
  const text = 'head Backtrace: x Kernel Extensions in backtrace: y Faulting Task z Debugger message: w';
  it.each([
    ['the four-marker cut stops at "backtrace" without a colon', dorerPreamble, 'head '],
    ['the hint cut stops at "backtrace:" too', hintPreamble, 'head '],
    ['the recovery cut has three markers', watchdogPreamble, 'head '],
  ])('%s', (_, cut, expected) => {
    expect(cut(text)).toBe(expected);
  });

  it('differ where a marker only one list holds comes first', () => {
    const kexts = 'a Loaded kexts: b backtrace c';
    expect(dorerPreamble(kexts)).toBe('a ');
    expect(watchdogPreamble(kexts)).toBe('a Loaded kexts: b ');
    expect(hintPreamble('a backtrace b Backtrace: c')).toBe('a backtrace b ');
    expect(dorerPreamble('no marker at all')).toBe('no marker at all');
  });
});

describe('closed-list repair', () => {
  it.each([
    ['thermalmonitorcl', 'thermalmonitord', true],
    ['SpringBoad', 'SpringBoard', true],
    ['  BACKBOARDD ', 'backboardd', false],
    ['therrnalmonitord', 'thermalmonitord', true],
    ['display-eepron', 'display-eeprom', true],
    ['wif', null, false],
    ['lxcatixnd', null, false],
    ['xxxxxxxxxxxx', null, false],
  ])('%j reads as %j (repaired %s)', (name, value, repaired) => {
    const list = value && I2C_DEVICE_LIST.includes(value as never) ? I2C_DEVICE_LIST : WATCHDOG_SERVICE_LIST;
    const reading = closedListRepair(name, list);
    expect(reading?.value ?? null).toBe(value);
    if (reading) {
      expect(reading.repaired).toBe(repaired);
      expect(reading.raw).toBe(name.trim());
    }
  });

  it('gives nothing when two entries are equally near', () => {
    expect(closedListRepair('abcdx', ['abcde', 'abcdf'])).toBeNull();
  });

  it('allows a distance of 2 only from 12 characters on', () => {
    expect(closedListRepair('lxcatixnd', WATCHDOG_SERVICE_LIST)).toBeNull();
    expect(closedListRepair('runningbxxrdd', WATCHDOG_SERVICE_LIST)?.value).toBe('runningboardd');
  });

  it('counts insertions, deletions and substitutions', () => {
    expect(editDistance('kitten', 'sitting')).toBe(3);
    expect(editDistance('', 'abc')).toBe(3);
  });
});

describe('always-on processor context', () => {
  it('reads a source task on the line after "!pulse" and skips RTKit names', () => {
    const aop = readAopContext('AOP PANIC - !pulse\nAOPSensor @ 0x1234 more\n!pulse RTKitTask@0x1 x');
    expect(aop?.pulse).toEqual([{ task: 'AOPSensor', index: null, raw: '!pulse\nAOPSensor @ 0x1234', role: 'SOURCE' }]);
    expect(aop?.nature).toBe('SENSOR_BRANCH');
  });

  it('puts faulting tasks first and reads the controller, line and error count', () => {
    const aop = readAopContext('AOP PANIC !pulse pearl@0xO1 No pulse on prox(6) SCMController.cpp:112 i2cscm0 global-errors = 4277');
    expect(aop?.pulse.map((p) => [p.task, p.role, p.index])).toEqual([
      ['prox', 'FAULTING_TASK', 6],
      ['pearl', 'SOURCE', null],
    ]);
    expect(aop?.scm).toEqual({ file: 'SCMController.cpp', line: 112, globalErrors: 4277, controller: 'i2cscm0' });
    expect(aop?.pearl).toBe(true);
    expect(aop?.pearlInventory).toBe(false);
  });

  it.each([
    ['a UBSAN word over pulse entries', 'AOP PANIC !pulse pearl@0x1 UBSAN: add-overflow', 'FIRMWARE_OR_SOFTWARE'],
    ['a crash type with its exception', 'AOP crash of unknown type 0x3 at x Exception 0x21', 'FIRMWARE_OR_SOFTWARE'],
    ['an exception on the next line only', 'AOP crash type 0x3\nException 0x21', 'UNSPECIFIED'],
    ['an Eiger entry', 'Eiger::probe=0', 'SENSOR_BRANCH'],
  ])('nature from %s', (_, text, nature) => {
    expect(readAopContext(text)?.nature).toBe(nature);
  });

  it('reads SCM time-outs, Eiger entries, mailboxes and pearl mentions', () => {
    const aop = readAopContext('SCMto: i2cscm1 Eiger::probe 0x2 Eiger::reset OUTBOXl not ready pearl(5)');
    expect(aop?.scmTimeout).toEqual(['i2cscm1']);
    expect(aop?.eiger).toEqual(['probe=0x2', 'reset']);
    expect(aop?.outbox).toEqual([{ index: 1, raw: 'OUTBOXl not ready' }]);
    expect(aop?.pearlInventory).toBe(true);
  });

  it('ignores text after the debug tail and texts without a trigger', () => {
    expect(readAopContext('kernel data abort\nDebugger message: AOP PANIC !pulse pearl@0x1')).toBeNull();
    expect(readAopContext('nothing here')).toBeNull();
  });

  it('reads a long run of blanks after "!" once (no backtracking per blank)', () => {
    const text = `AOP PANIC !${' '.repeat(200_000)}x !pulse pearl@0x1`;
    expect(readAopContext(text)?.pulse.map((p) => p.task)).toEqual(['pearl']);
  });
});

describe('I2C context', () => {
  it.each([
    ['i2cO::_checkBusStatus SCL stuck low', { bus: 0, check: '_checkBusStatus', scl: 'STUCK_LOW' }],
    ['i2cl_CheckInterrupts', { bus: 1, check: '_checkInterrupts' }],
    ['i2c2::RUNINTERRUPTMODE', { bus: 2, check: '_runInterruptMode' }],
    ['i2c7 timeout', { bus: 7, check: null }],
  ])('%j', (text, expected) => {
    expect(readI2cContext(text)).toMatchObject(expected);
  });

  it('joins a device name broken over a line and repairs misread names', () => {
    expect(readI2cContext('i2c3::_checkBusStatus for device audio-speaker-\ntop last read status: 0x5')).toMatchObject({
      device: 'audio-speaker-top',
      deviceRaw: 'audio-speaker-top',
      deviceRepair: true,
      status: '0x5',
    });
    expect(readI2cContext('i2c3 for device display-eepron still in a bad state')).toMatchObject({
      device: 'display-eeprom',
      deviceRaw: 'display-eepron',
      deviceRepair: true,
      badState: true,
    });
    expect(readI2cContext('i2c3 for device pmu-x')).toMatchObject({ device: 'pmu-x', deviceRepair: false });
  });

  it('takes a known name without "for device", but never audio-actuator', () => {
    expect(readI2cContext('i2c0 roswell nack')?.device).toBe('roswell');
    expect(readI2cContext('i2c0 audio-actuator nack')?.device).toBeNull();
  });

  it('ignores the debug tail and texts without an i2c bus', () => {
    expect(readI2cContext('x Debugger message: i2c0::_checkBusStatus')).toBeNull();
    expect(readI2cContext('no bus')).toBeNull();
  });
});

describe('watchdog context', () => {
  it('reads the captured thermal watchdog', () => {
    expect(readWatchdogContext(reply('thermal-12-5'))).toEqual({
      timeoutSuspect: false,
      service: 'thermalmonitord',
      timeoutSeconds: 180,
      missingSensors: ['TG0B', 'TG0V', 'Prs0'],
      hasMissingSensorLine: true,
      checkinsOk: [],
    });
  });

  it('reads the wait from the text after the debug tail as well', () => {
    const context = readWatchdogContext(
      textReply('x Debugger message: watchdog: no successful checkins from logd in 7200 seconds\nwifid checkin ok'),
    );
    expect(context).toMatchObject({ timeoutSeconds: 7200, timeoutSuspect: true, checkinsOk: ['wifid'] });
  });

  it.each([
    ['no record and no watchdog word', textReply('kernel panic'), null],
    ['a zero wait', textReply('watchdog: no successful checkins from logd in 0 seconds'), null],
  ])('%s', (_, report, expected) => {
    const context = readWatchdogContext(report);
    expect(expected === null ? context?.timeoutSeconds ?? null : context).toBeNull();
  });

  it('gathers the three contexts of a reply', () => {
    const context = readDorerContext(reply('i2c-11-2'));
    expect(context.aop).toBeNull();
    expect(context.i2c).toMatchObject({ bus: 3, check: '_checkBusStatus', device: 'display-pmu', badState: true });
  });
});

describe('sensor-array readers', () => {
  const exact = { kind: 'S', label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '0', values: [{ value: 5 }] };
  const reconciled = {
    kind: 'S',
    label_status: 'AMBIGUOUS_NO_CHARACTER_REPAIR',
    range_start_literal: 'O',
    ocr_reconciliation: { range_start_normalized: '0' },
    values: [{ value: null, ocr_reconciliation: { value: 4194304 } }],
  };
  it('reads range starts, values and uncertainty', () => {
    expect(arrayRangeStart(exact)).toBe('0');
    expect(arrayRangeStart(reconciled)).toBe('0');
    expect(arrayRangeStart({ label_status: 'AMBIGUOUS_NO_CHARACTER_REPAIR', range_start_literal: '0' })).toBeNull();
    expect(sensorValue(reconciled.values[0])).toBe(4194304);
    expect(isReconciledSensorValue(reconciled.values[0])).toBe(true);
    expect(isReconciledSensorValue(exact.values[0])).toBe(false);
    expect(sensorValue({ value: 2 ** 60 })).toBeNull();
    expect(isArrayUncertain({ ...exact, values: [{ value: 1 }, { raw: 'x' }] })).toBe(true);
    expect(zeroBasedSArrays([exact, { ...exact, kind: 'F' }, { ...exact, range_start_literal: '4' }, reconciled])).toEqual([exact, reconciled]);
  });

  it('takes the parser target evidence only when every observation agrees', () => {
    const smc = reply('smc-d73');
    expect(parserSmcTargetEvidence(smc, 'd73')).toEqual({ raw: 'd73V', start_byte: 67, end_byte: 71, source: 'PARSER_SMC_TARGET_OBSERVATION' });
    expect(parserSmcTargetEvidence(smc, 'D73v')).not.toBeNull();
    expect(parserSmcTargetEvidence(smc, 'd74')).toBeNull();
    const shifted = reply('smc-d73');
    shifted.recognition.literal_details.observations[0].start_byte = 66;
    expect(parserSmcTargetEvidence(shifted, 'd73')).toBeNull();
    expect(parserSmcTargetEvidence(asOcrReply(smc, { recognition: { literal_details: { observations: [] } } }), 'd73')).toBeNull();
  });
});

describe('byte spans', () => {
  it.each([
    ['a whole span', 'aé b', 1, 3, 'é'],
    ['a span inside a character', 'aé b', 1, 2, null],
    ['a span past the end', 'ab', 1, 9, null],
    ['an empty span', 'ab', 1, 1, null],
    ['offsets that are no whole numbers', 'ab', 0.5, 1, null],
  ])('%s', (_, text, start, end, expected) => {
    expect(textAtSpan(text, start, end)).toBe(expected);
  });
});
