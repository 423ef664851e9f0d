import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

export interface ModalDialogProps {
  title: ComponentChildren;
  children: ComponentChildren;
  close: () => void;
  closeLabel: string;
}

// A modal HTML dialog that lives exactly as long as it is rendered. Escape does not close
// the element behind the page's back: it goes through `close`, so the owner of the dialog
// state stays the one place that decides what closing means.
export function ModalDialog({ title, children, close, closeLabel }: ModalDialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);

  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    if (!dialog.open) {
      try {
        dialog.showModal();
      } catch {
        // A dialog that is not connected yet cannot be shown modally; show it in place.
        dialog.setAttribute('open', '');
      }
    }
    return () => {
      if (dialog.open) dialog.close();
    };
  }, []);

  const onCancel = (event: Event) => {
    event.preventDefault();
    close();
  };

  return (
    <dialog ref={dialogRef} class="modal-dialog" aria-labelledby="dialog-title" onCancel={onCancel}>
      <div class="modal-head">
        <h2 id="dialog-title">{title}</h2>
        <button type="button" class="icon-button modal-close" aria-label={closeLabel} onClick={close}>
          ×
        </button>
      </div>
      <div class="modal-body">{children}</div>
    </dialog>
  );
}
