// Tests read the datasets and the served languages as the page does once they have loaded:
// assembled from their parts as the build assembles them.
import { pageData } from './pageData';
import { assembleDataFile, KNOWLEDGE_PARTS, localeDataName, localeParts, SERVED_LANGUAGES } from './pageDataFiles.mjs';

const webFolder = new URL('../', import.meta.url);
const readJson = async (part: string) => ((await import(/* @vite-ignore */ new URL(part, webFolder).pathname)) as { default: unknown }).default;

pageData.install('knowledge', (await assembleDataFile(KNOWLEDGE_PARTS, readJson)) as never);
for (const id of SERVED_LANGUAGES) {
  pageData.install(localeDataName(id), (await assembleDataFile(localeParts(id), readJson)) as never);
}
