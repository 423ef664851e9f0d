import { describe, expect, it } from 'vitest';
import { reply, textReply } from '../knowledge/fixtures/replies';
import { reportIdentityOf, sameReport } from './reportIdentity';

// A thermal watchdog report of an iPhone 11 Pro and the text OCR read from its phone
// screenshot: the screenshot's incident identifier is wrapped over two lines and lost, its
// caller address is read "OxfffffffO2alc3f58" and its sensors "TGOB TGOV PrsO".
const pasted = () => reply('thermal-12-5');
const photographed = () => reply('thermal-12-5.ocr');

const PANIC = 'panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from thermalmonitord in 180 seconds';
const panicText = (first: string, rest = '\nservice: thermalmonitord (2 induced crashes)\nMissing sensor(s): TG0B TG0V Prs0\nDebugger message: panic\n') =>
  textReply(first + rest);

describe('reportIdentityOf', () => {
  it('reads a report and its screenshot alike, OCR glyphs folded; what OCR lost is unknown', () => {
    const text = reportIdentityOf(pasted());
    const photo = reportIdentityOf(photographed());
    expect(text).toMatchObject({ product: 'IPHONE12,5', cpu: '3', caller: 'FFFFFFF02A1C3F58', seconds: '180', crashes: '2', sensors: 'TG08 TG0V PR50' });
    expect(text.incident).toHaveLength(32);
    expect(photo.incident).toBeUndefined();
    const { incident: _lost, ...shown } = text;
    expect(photo).toEqual(shown);
  });

  it.each([
    ['a caller with a glyph no hex number has', 'panic(cpu 3 caller 0xfffffff02a1c3f5#): userspace watchdog timeout', '3', undefined],
    ['a cpu read as a sign', 'panic(cpu ® caller 0xfffffff02a1c3f58): userspace watchdog timeout', undefined, 'FFFFFFF02A1C3F58'],
    ['its bracket lost and "panic" misread', 'pan1ctcpu 3 caller Oxfffffff02a1c3f58): userspace watchdog timeout', '3', 'FFFFFFF02A1C3F58'],
  ])('reads the panic line with %s, the rest unknown', (_label, line, cpu, caller) => {
    const identity = reportIdentityOf(panicText(line));
    expect([identity.cpu, identity.caller]).toEqual([cpu, caller]);
    expect(identity.message).toBe(reportIdentityOf(panicText('panic(cpu 3 caller 0x1): userspace watchdog timeout')).message);
  });

  it('reads no report of a reply of several reports', () => {
    expect(reportIdentityOf(reply('several-files-tg0b-mic1-12-1.ocr'))).toEqual({});
  });

  it("reads the message of the report's own panic, not of a nested one", () => {
    const nested = reportIdentityOf(panicText(`${PANIC}\nNested panic detected\npanic(cpu 1 caller 0xfffffff0aa): kernel data abort`, ''));
    expect(nested.message).toBe(reportIdentityOf(panicText(PANIC, '')).message);
  });
});

describe('sameReport', () => {
  it.each([
    ['the text and its screenshot', pasted(), photographed(), true],
    ['the screenshot and the text', photographed(), pasted(), true],
    ['a copy whose incident identifier was cut', pasted(), { ...pasted(), incident_id: '1A2B3C4D-0000-4000-8000-0000' }, true],
    ['a panic text cut within its message and sensor list', pasted(), panicText('panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog', '\nMissing sensor(s): TG0B TG'), true],
    ['a copy whose model OCR read with l for 1', pasted(), { ...photographed(), device_identifier: 'iPhonel2,5' }, true],
    ['a screenshot of the same panic text in another model\'s report', pasted(), { ...photographed(), device_identifier: 'iPhone12,3' }, false],
    ['two reports of one phone, each read whole', reply('thermal-mic2-12-1'), reply('thermal-mic1-prs0-12-1'), false],
    // The screenshot of another panic of the same phone: no incident to tell them apart, but
    // its cpu and crash count differ.
    [
      'a screenshot of the next panic of the phone',
      pasted(),
      { ...photographed(), dorer_string: photographed().dorer_string.replace('cpu 3', 'cpu 5').replace('2 induced', '3 induced') },
      false,
    ],
    ['readings with no field in common', textReply('Missing sensor(s): mic2'), textReply('panic(cpu 0 caller 0x1234): SMC PANIC - ASSERT')],
    ['readings that share only their model', { ...photographed(), dorer_string: 'SMC PANIC - ASSERT' }, pasted()],
  ])('%s', (_label, a, b, same = false) => {
    expect(sameReport(reportIdentityOf(a), reportIdentityOf(b))).toBe(same);
  });
});
