import { describe, expect, it } from 'vitest';
import { chunkLoader } from './lazyView';

describe('chunkLoader', () => {
  it('fetches once for concurrent and later loads, and peeks only once loaded', async () => {
    let fetches = 0;
    const loader = chunkLoader(async () => {
      fetches += 1;
      return 'view';
    });
    expect(loader.peek()).toBeUndefined();
    const [a, b] = await Promise.all([loader.load(), loader.load()]);
    expect([a, b, await loader.load(), loader.peek()]).toEqual(['view', 'view', 'view', 'view']);
    expect(fetches).toBe(1);
  });

  it('forgets a failed fetch, so asking again fetches again', async () => {
    const answers = [new Error('Failed to fetch dynamically imported module'), 'view'];
    let fetches = 0;
    const loader = chunkLoader(async () => {
      const answer = answers[fetches++];
      if (answer instanceof Error) throw answer;
      return answer;
    });
    await expect(Promise.all([loader.load(), loader.load()])).rejects.toThrow('dynamically imported');
    expect(fetches).toBe(1);
    expect(loader.peek()).toBeUndefined();
    expect(await loader.load()).toBe('view');
    expect(fetches).toBe(2);
  });
});
