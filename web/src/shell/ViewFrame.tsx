import type { ComponentChildren } from 'preact';

export interface ViewFrameProps {
  name: string;
  title: string;
  hidden?: boolean;
  children?: ComponentChildren;
}

// The frame a view occupies on its page. Views whose own behaviour is still to come show
// this frame with their title, so the page keeps its final layout meanwhile.
export function ViewFrame({ name, title, hidden, children }: ViewFrameProps) {
  return (
    <section class="panel view-frame" data-view={name} hidden={hidden}>
      <h2 class="view-frame-title">{title}</h2>
      {children ?? <div class="view-frame-body" aria-hidden="true" />}
    </section>
  );
}
