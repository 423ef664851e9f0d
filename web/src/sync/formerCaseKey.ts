// The key the case journal's earlier cases were recorded under: the report's panic text as it
// was read, hashed. A report is now known by what identifies it (repair/reportKeys.ts); the
// case card hands this key beside its own, so that a report recorded before is still found
// under its older case while the journal keeps it.

// The white space of the page's patterns, written out: the stored keys were made with this
// set, so it must not move when a newer engine learns new space characters.
const WHITE_SPACE_RUN = /[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+/g;

function collapseWhiteSpace(text: string): string {
  let collapsed = text.replace(WHITE_SPACE_RUN, ' ');
  if (collapsed.startsWith(' ')) collapsed = collapsed.slice(1);
  if (collapsed.endsWith(' ')) collapsed = collapsed.slice(0, -1);
  return collapsed;
}

// FNV-1a over the UTF-16 code units of the text with its white space collapsed, then ":"
// and the collapsed length. Each code unit is XORed whole, so the hash equals the usual
// 32-bit FNV-1a only for ASCII texts.
export function formerCaseKey(text: unknown): string {
  const collapsed = collapseWhiteSpace(typeof text === 'string' ? text : '');
  let hash = 2166136261;
  for (let i = 0; i < collapsed.length; i += 1) {
    hash ^= collapsed.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return `${(hash >>> 0).toString(16)}:${collapsed.length}`;
}
