// The knowledge datasets as the matchers read them. They arrive through the page's data
// loader; every view that runs a matcher waits for them (KnowledgeGate), so a read before
// they are in place is a fault of the caller, not a state to show.
import { pageData, type KnowledgeData } from '../pageData';

export function knowledgeData(): KnowledgeData {
  const data = pageData.loaded('knowledge');
  if (!data) throw new Error('knowledge datasets read before they were loaded');
  return data;
}

// A value worked out once from the datasets (an index, compiled patterns) and again only if
// other datasets were put in place.
export function fromKnowledge<T>(derive: (data: KnowledgeData) => T): () => T {
  let source: KnowledgeData | null = null;
  let value: T;
  return () => {
    const data = knowledgeData();
    if (data !== source) {
      value = derive(data);
      source = data;
    }
    return value;
  };
}
