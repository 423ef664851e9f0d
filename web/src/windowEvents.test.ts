import { afterEach, describe, expect, it, vi } from 'vitest';
import { listenWindowEvent, sendWindowEvent } from './windowEvents';

describe('window events', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('carry their detail to each listener until it stops listening', () => {
    vi.stubGlobal('window', new EventTarget());
    const models: string[] = [];
    const navigations: unknown[] = [];
    const stopModels = listenWindowEvent('vkr14-atlas-model', (model) => models.push(model));
    const stopNavigation = listenWindowEvent('vkr-go-analyze', (detail) => navigations.push(detail));
    sendWindowEvent('vkr14-atlas-model', 'iPhone14,3');
    sendWindowEvent('vkr-go-analyze');
    stopModels();
    sendWindowEvent('vkr14-atlas-model', 'iPhone15,2');
    sendWindowEvent('vkr-go-analyze');
    stopNavigation();
    sendWindowEvent('vkr-go-analyze');
    expect(models).toEqual(['iPhone14,3']);
    expect(navigations).toEqual([undefined, undefined]);
  });

  it('send events without a detail as plain events, which other senders may use too', () => {
    const target = new EventTarget();
    vi.stubGlobal('window', target);
    const seen: string[] = [];
    target.addEventListener('vkr-new-input', (event) => seen.push(event.constructor.name));
    sendWindowEvent('vkr-new-input');
    expect(seen).toEqual(['Event']);
    let opened = 0;
    const stop = listenWindowEvent('vkr-open-settings', () => (opened += 1));
    target.dispatchEvent(new CustomEvent('vkr-open-settings', { detail: 'ignored' }));
    stop();
    expect(opened).toBe(1);
  });

  it('do nothing where there is no window', () => {
    expect(() => sendWindowEvent('vkr-workflow-dirty', true)).not.toThrow();
    const stop = listenWindowEvent('vkr-workflow-dirty', () => {
      throw new Error('never called');
    });
    expect(stop).not.toThrow();
  });

  it('are checked by the compiler, name and detail', () => {
    vi.stubGlobal('window', new EventTarget());
    // @ts-expect-error: an event the page does not define
    sendWindowEvent('vkr-open-anything');
    // @ts-expect-error: the atlas model needs its detail
    sendWindowEvent('vkr14-atlas-model');
    // @ts-expect-error: navigation events carry none
    sendWindowEvent('vkr-go-analyze', 'fix');
    // @ts-expect-error: a boolean, not a text
    sendWindowEvent('vkr-workflow-dirty', 'yes');
  });
});
