// The phone and the family of one reply as the page reads them, on the technician's result and
// the owner's alike: the model resolved from the reply (its own product field, a board code in
// its panic, a photo's reading offered to confirm, the model the user chose) and the family of
// the reading that model gives. One picture is one phone and one family on both pages.
import { matchDorerLocally } from '../knowledge/localMatching';
import type { ModelResolution } from '../knowledge/models';
import type { AnalysisResult } from './analysis';
import { replyView, type ReplyView } from './evidence';
import type { Fields } from './replyFields';

export interface ShownPhone {
  resolution: ModelResolution;
  // The device facts with the resolved model in them (a model offered to confirm stays out
  // of them until it is confirmed).
  device: Fields;
  family: string;
}

const NO_IMAGES: readonly never[] = [];

export function shownPhone(view: ReplyView, modelChoice: string | null = null): ShownPhone {
  const local = matchDorerLocally(view.working, modelChoice);
  const effective = replyView(local.effective as AnalysisResult, NO_IMAGES, false);
  return { resolution: local.resolution, device: effective.device, family: effective.family };
}
