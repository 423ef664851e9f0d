import { describe, expect, it } from 'vitest';
import { loadLanguage, isLanguageReady } from './i18n/languages';
import { createDataLoader, DataLoadError, hasDataShape, type Fetcher } from './pageData';

const LOCALE = { dictionary: { a: 'A' }, phrases: { Retry: 'Retry' } };

// A fetcher answering from a script of replies, recording every path asked for.
function scripted(...replies: Array<() => Promise<Response>>) {
  const asked: string[] = [];
  const fetcher: Fetcher = (path) => {
    asked.push(path);
    const next = replies.shift();
    if (!next) throw new Error('unexpected fetch');
    return next();
  };
  return { fetcher, asked };
}

const json = (value: unknown, status = 200) => () => Promise.resolve(new Response(JSON.stringify(value), { status }));
const text = (body: string) => () => Promise.resolve(new Response(body, { status: 200 }));
const offline = () => Promise.reject(new TypeError('Failed to fetch'));

async function failureOf(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    return error instanceof DataLoadError ? error.code : `other: ${String(error)}`;
  }
  return 'no failure';
}

describe('the data loader', () => {
  it('fetches a file once for concurrent and later requests, from its served path', async () => {
    const { fetcher, asked } = scripted(json(LOCALE));
    const loader = createDataLoader(fetcher);
    expect(loader.loaded('locale-en')).toBeUndefined();
    const [first, second] = await Promise.all([loader.load('locale-en'), loader.load('locale-en')]);
    expect(first).toBe(second);
    expect(await loader.load('locale-en')).toBe(first);
    expect(loader.loaded('locale-en')).toBe(first);
    expect(asked).toEqual(['/data/locale-en.json']);
  });

  it.each([
    ['no answer', [offline], 'DATA_UNAVAILABLE'],
    ['a refused request', [json({}, 404)], 'DATA_HTTP_404'],
    ['a body that is not JSON', [text('{"dictionary":')], 'DATA_INVALID'],
    ['a file of another shape', [json({ dictionary: { a: 1 }, phrases: {} })], 'DATA_INVALID'],
  ])('fails with its code on %s, forgets the failure, and the next request succeeds', async (_name, replies, code) => {
    const { fetcher, asked } = scripted(...replies, json(LOCALE));
    const loader = createDataLoader(fetcher);
    expect(await failureOf(loader.load('locale-de'))).toBe(code);
    expect(loader.loaded('locale-de')).toBeUndefined();
    expect(await loader.load('locale-de')).toEqual(LOCALE);
    expect(asked).toHaveLength(2);
  });

  it('tells its listeners of every arrival and failure; a throwing listener stops no other', async () => {
    const { fetcher } = scripted(json({}, 500), json(LOCALE));
    const loader = createDataLoader(fetcher);
    let heard = 0;
    loader.subscribe(() => {
      throw new Error('broken view');
    });
    const stop = loader.subscribe(() => heard++);
    await failureOf(loader.load('locale-ko'));
    await loader.load('locale-ko');
    stop();
    loader.install('locale-hi', LOCALE);
    expect(heard).toBe(2);
  });
});

describe('hasDataShape', () => {
  const knowledge = Object.fromEntries(
    ['community_catalog', 'recipes', 'partner_rules', 'technician_hints', 'case_claims', 'codebook', 'community_notes'].map((m) => [m, {}]),
  );
  it.each([
    ['knowledge', knowledge, true],
    ['knowledge', { ...knowledge, codebook: null }, false],
    ['knowledge', [], false],
    ['locale-en', LOCALE, true],
    ['locale-en', { dictionary: LOCALE.dictionary }, false],
    ['locale-en', { dictionary: ['A'], phrases: {} }, false],
  ] as const)('%s %j: %s', (name, value, expected) => {
    expect(hasDataShape(name, value)).toBe(expected);
  });
});

describe('languages through the loader', () => {
  it('needs only the bundled files for the default language, its own and the base for others', async () => {
    const { fetcher, asked } = scripted(json(LOCALE));
    const loader = createDataLoader(fetcher);
    loader.install('locale-vi', LOCALE);
    expect(isLanguageReady('vi', loader)).toBe(true);
    expect(isLanguageReady('en', loader)).toBe(false);
    await loadLanguage('en', loader);
    expect(isLanguageReady('en', loader)).toBe(true);
    await loadLanguage('vi', loader);
    expect(asked).toEqual(['/data/locale-en.json']);
    // A language that is not shipped is never asked for.
    await expect(loadLanguage('fr', loader)).rejects.toThrow('not shipped');
    expect(isLanguageReady('fr', loader)).toBe(false);
  });
});
