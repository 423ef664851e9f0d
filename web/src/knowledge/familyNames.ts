// The panic families that the back end's recognition and the watchdog reader name, as the
// page shows them to a technician: a short name in Vietnamese and in English. A family the
// table does not know is shown as its code with blanks for underscores.
import { bilingual, dictionaryText } from '../i18n/localization';

export interface FamilyName {
  vi: string;
  en: string;
}

const FAMILY_NAMES: Readonly<Record<string, FamilyName>> = {
  UNKNOWN: { vi: 'Chưa xác định nhóm', en: 'Unknown family' },
  OTHER_DORER: { vi: 'Dorer khác', en: 'Other panic' },
  USERSPACE_WATCHDOG: { vi: 'Tiến trình hệ thống không phản hồi (watchdog)', en: 'Userspace watchdog timeout' },
  THERMAL_WATCHDOG: { vi: 'Watchdog nhiệt (thermalmonitord)', en: 'Thermal watchdog' },
  WATCHDOG_UNSPECIFIED: { vi: 'Watchdog', en: 'Watchdog' },
  MISSING_SENSOR: { vi: 'Thiếu phản hồi cảm biến', en: 'Missing sensor' },
  SMC: { vi: 'Lỗi SMC', en: 'SMC panic' },
  AOP: { vi: 'Lỗi bộ xử lý cảm biến (AOP)', en: 'Sensor processor (AOP) panic' },
  I2C: { vi: 'Lỗi giao tiếp I2C', en: 'I2C bus error' },
  PCIE: { vi: 'Lỗi giao tiếp PCIe', en: 'PCIe link error' },
  SEP: { vi: 'Lỗi Secure Enclave (SEP)', en: 'Secure Enclave (SEP) panic' },
  STORAGE: { vi: 'Lỗi lưu trữ', en: 'Storage error' },
  IO_SERVICE_TIMEOUT: { vi: 'Hết thời gian chờ dịch vụ IO', en: 'IO service timeout' },
  KERNEL_INSTRUCTION: { vi: 'Lệnh kernel không hợp lệ', en: 'Undefined kernel instruction' },
  KERNEL_FAULT: { vi: 'Lỗi kernel', en: 'Kernel fault' },
  DATA_ABORT: { vi: 'Lỗi truy cập bộ nhớ kernel (data abort)', en: 'Kernel data abort' },
  SLEEP_WAKE: { vi: 'Treo khi ngủ / đánh thức', en: 'Sleep/wake failure' },
  RESTART_TIMEOUT: { vi: 'Hết thời gian khởi động lại', en: 'Restart timeout' },
  DCP: { vi: 'Lỗi bộ điều khiển hiển thị (DCP)', en: 'Display controller (DCP) panic' },
  DISPLAY_FRAMEBUFFER: { vi: 'Lỗi bộ đệm hiển thị', en: 'Display framebuffer panic' },
  DART: { vi: 'Lỗi ánh xạ bộ nhớ thiết bị (DART)', en: 'Device memory mapping (DART) error' },
  SOC_HOT: { vi: 'Cảnh báo nhiệt SoC', en: 'SoC over-temperature' },
  SOCD: { vi: 'Báo cáo SoC (SOCD)', en: 'SoC report (SOCD)' },
  RESET_RECORD: { vi: 'Bản ghi khởi động lại', en: 'Reset record' },
  PMP: { vi: 'Lỗi quản lý nguồn (PMP)', en: 'Power manager (PMP) panic' },
  MTP: { vi: 'Lỗi cảm ứng (MTP)', en: 'Touch controller (MTP) panic' },
  LLC_BUS_ERROR: { vi: 'Lỗi bus bộ nhớ đệm (LLC)', en: 'LLC bus error' },
  GPU: { vi: 'Lỗi GPU', en: 'GPU panic' },
  BASEBAND: { vi: 'Lỗi baseband', en: 'Baseband panic' },
  AUDIO: { vi: 'Lỗi âm thanh', en: 'Audio panic' },
  AUDIO_POWER_TIMEOUT: { vi: 'Hết thời gian nguồn âm thanh', en: 'Audio power timeout' },
  ANE: { vi: 'Lỗi Neural Engine (ANE)', en: 'Neural Engine (ANE) panic' },
};

export function familyName(family: unknown): FamilyName {
  const code = typeof family === 'string' ? family.trim() : '';
  if (code === '') return FAMILY_NAMES.UNKNOWN;
  const known = Object.hasOwn(FAMILY_NAMES, code.toUpperCase()) ? FAMILY_NAMES[code.toUpperCase()] : undefined;
  if (known) return known;
  const shown = code.replace(/_/g, ' ');
  return { vi: shown, en: shown };
}

// The family's name on the page of a language: the language's dictionary names it under
// "family." + the family's code in capitals; a dictionary without it shows the name above.
export function familyText(lang: string, family: unknown): string {
  const code = typeof family === 'string' ? family.trim() : '';
  return dictionaryText(lang, `family.${(code === '' ? 'UNKNOWN' : code).toUpperCase()}`) ?? bilingual(lang, familyName(family));
}
