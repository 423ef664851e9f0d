import { describe, expect, it } from 'vitest';
import { appTitle } from './title';

describe('appTitle', () => {
  it('joins the product and reader names with a middle dot', () => {
    expect(appTitle()).toBe('Velkora Tessaro · Đọc Dorer');
    expect(appTitle('Dorer Reader')).toBe('Velkora Tessaro · Dorer Reader');
  });
});
