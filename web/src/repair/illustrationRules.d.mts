export declare const ILLUSTRATION_BYTE_LIMIT: number;
export declare const ILLUSTRATION_RIGHTS: string;
export declare function isPlainSvgText(text: string): boolean;
export declare function isEligibleIllustrationEntry(entry: unknown): boolean;
