export declare const DATA_FOLDER: string;
export declare const KNOWLEDGE_PARTS: ReadonlyArray<readonly [string, string]>;
export declare const BUNDLED_LANGUAGE: string;
export declare const SERVED_LANGUAGES: readonly string[];
export declare function localeDataName(id: string): `locale-${string}`;
export declare function localeParts(id: string): ReadonlyArray<readonly ['dictionary' | 'phrases', string]>;
export declare function dataPath(name: string): string;
export declare function coversEveryText(own: Readonly<Record<string, unknown>>, base: Readonly<Record<string, unknown>>): boolean;
export declare function assembleDataFile(
  parts: ReadonlyArray<readonly [string, string]>,
  readJson: (path: string) => Promise<unknown>,
): Promise<Record<string, unknown>>;
export declare function bundleDefines(catalog: unknown): Record<string, string>;
