export declare const PHOTO_WIDTH: number;
export declare const PHOTO_HEIGHT: number;
export declare const MODEL_NAMES: Record<string, string>;
export declare const COMPONENT_LABELS_VI: Record<string, string>;
export declare const PHOTOS: ReadonlyArray<readonly [string, readonly string[]]>;
export declare const ILLUSTRATIONS: ReadonlyArray<readonly [string, string]>;
export declare function photoPath(model: string, slug: string): string;
export declare function photoManifest(): { schema_version: 1; assets: Array<Record<string, unknown>> };
