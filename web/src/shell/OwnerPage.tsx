import { useTexts } from '../i18n/LanguageContext';
import { ViewFrame } from './ViewFrame';
import { viewLabel, type ViewId } from './views';

export interface OwnerPageProps {
  view: ViewId;
}

// The owner's own pages (overview, case library, notes, reports) take this frame.
export function OwnerPage({ view }: OwnerPageProps) {
  const t = useTexts();
  return <ViewFrame name={`owner-${view}`} title={viewLabel(view, t.lang)} />;
}
