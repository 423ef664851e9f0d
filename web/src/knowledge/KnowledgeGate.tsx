// Views that run the page's matchers show through this gate: the datasets come from the
// program on first need, and until they are on the page the gate says so, or why they
// could not come with a way to ask again where asking can help. Nothing the technician
// entered depends on it.
import type { ComponentChildren } from 'preact';
import { useTexts } from '../i18n/LanguageContext';
import { inBoth } from '../i18n/localization';
import { pageData } from '../pageData';
import { dataFailureShown, useData } from '../servedData';
import { useProgramPresence } from '../shell/useProgramPresence';

const COULD_NOT_LOAD = inBoth('The repair knowledge could not be loaded', 'Không tải được dữ liệu kiến thức sửa chữa');

export function KnowledgeGate({ children }: { children: ComponentChildren }) {
  const t = useTexts();
  const data = useData('knowledge');
  const presence = useProgramPresence();
  if (data.state === 'ready') return <>{children}</>;
  const failed = data.state === 'failed' ? dataFailureShown(t.lang, data.failure, presence, COULD_NOT_LOAD) : null;
  if (data.state === 'loading' || failed === null) {
    return (
      <p class="data-state muted" role="status" data-testid="knowledge-loading">
        {t.phrase('Loading the repair knowledge…', 'Đang tải dữ liệu kiến thức sửa chữa…')}
      </p>
    );
  }
  return (
    <p class="data-state warning-box" role="alert" data-testid="knowledge-failed" data-code={data.failure}>
      {failed.line}
      {failed.askAgain && ' '}
      {failed.askAgain && (
        <button type="button" class="ghost-button" data-testid="knowledge-retry" onClick={data.retry}>
          {t.phrase('Try again', 'Thử lại')}
        </button>
      )}
    </p>
  );
}

// Asks for the datasets ahead of their first use, so that the first result does not wait.
export function prefetchKnowledge(): void {
  pageData.load('knowledge').catch(() => {
    // The gate shows the failure when a view needs the datasets, and asks again then.
  });
}
