import { ViewFrame } from './ViewFrame';
import { viewLabel, type ViewId } from './views';

export interface OwnerPageProps {
  view: ViewId;
  lang: string;
}

// The owner's own pages (overview, case library, notes, reports) take this frame.
export function OwnerPage({ view, lang }: OwnerPageProps) {
  return <ViewFrame name={`owner-${view}`} title={viewLabel(view, lang)} />;
}
