export const APP_NAME = 'Velkora Tessaro';

// The window title joins the product name and the reader's name with a middle dot.
export function appTitle(readerName = 'Đọc Dorer'): string {
  return `${APP_NAME} · ${readerName}`;
}
