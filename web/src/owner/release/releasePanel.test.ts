import { describe, expect, it, vi } from 'vitest';
import { actionFailureText, checkTolerant, guardedRunner, installSequence, phaseOf, progressPercent, readChannel, releaseNotes, shownError, sizeMiB } from './releasePanel';

describe('guarded action', () => {
  it('drops a press while one runs, clears the error first and refreshes after success or failure', async () => {
    const log: string[] = [];
    const run = guardedRunner({
      setBusy: (b) => log.push(`busy ${b}`),
      setError: (e) => log.push(`error ${e}`),
      refresh: async () => {
        log.push('refresh');
        throw new Error('ignored');
      },
    });
    let finish = () => {};
    const first = run(() => new Promise<void>((resolve) => (finish = resolve)));
    const dropped = vi.fn(async () => {});
    await run(dropped);
    finish();
    await first;
    await run(() => Promise.reject(new Error('UPDATE_BUSY')));
    expect(dropped).not.toHaveBeenCalled();
    expect(log).toEqual(['busy true', 'error ', 'busy false', 'refresh', 'busy true', 'error ', 'error UPDATE_BUSY', 'busy false', 'refresh']);
  });

  it.each([
    ['UPDATE_HASH', 'UPDATE_HASH'],
    [new Error('UPDATE_UNSAVED'), 'UPDATE_UNSAVED'],
    ['Error:   UPDATE_NETWORK', 'UPDATE_NETWORK'],
  ])('shows %s as %s', (failure, text) => expect(actionFailureText(failure)).toBe(text));
});

describe('check', () => {
  it('treats UPDATE_DISABLED as no error and passes any other refusal on', async () => {
    const disabled = vi.fn(() => Promise.reject('UPDATE_DISABLED'));
    await expect(checkTolerant(disabled, 'stable')).resolves.toBeUndefined();
    expect(disabled).toHaveBeenCalledWith('check', { channel: 'stable' });
    await expect(checkTolerant(() => Promise.reject('UPDATE_NETWORK'), 'beta')).rejects.toBe('UPDATE_NETWORK');
  });

  it.each([
    [null, 'stable'],
    ['beta', 'beta'],
    ['BETA', 'stable'],
  ])('reads the stored channel %s as %s', (stored, channel) => expect(readChannel(stored)).toBe(channel));
});

describe('install', () => {
  it('guards, prepares and installs with the permit while no work is pending', async () => {
    const calls: unknown[] = [];
    const call = async (action: string, data?: Record<string, unknown>) => {
      calls.push([action, data]);
      return action === 'prepare_install' ? { permit: 'P1' } : null;
    };
    await installSequence(call, () => false);
    expect(calls).toEqual([['guard', { dirty: false }], ['prepare_install', { dirty: false }], ['install', { permit: 'P1' }]]);
  });

  it('stops with UPDATE_UNSAVED after the guard when work became pending', async () => {
    const actions: string[] = [];
    await expect(installSequence(async (action) => void actions.push(action), () => true)).rejects.toBe('UPDATE_UNSAVED');
    expect(actions).toEqual(['guard']);
  });
});

describe('texts', () => {
  it.each([
    [sizeMiB(52_428_800), '50.0'],
    [progressPercent(13_107_200, 52_428_800), '25%'],
    [progressPercent(undefined, undefined), '0%'],
    [phaseOf({}), 'idle'],
    [phaseOf({ phase: 'ready' }), 'ready'],
    [shownError('', { error: 'UPDATE_PATH' }), 'UPDATE_PATH'],
    [shownError('UPDATE_BUSY', { error: 'UPDATE_PATH' }), 'UPDATE_BUSY'],
  ])('%s is %s', (actual, expected) => expect(actual).toBe(expected));

  it('follows the interface language for notes: Vietnamese only for vi', () => {
    const status = { release: { notes_en: ['fix'], notes_vi: ['sửa'] } };
    expect([releaseNotes(status, 'vi'), releaseNotes(status, 'de'), releaseNotes({}, 'en')]).toEqual([['sửa'], ['fix'], []]);
  });
});
