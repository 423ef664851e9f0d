// Reports name the thermal monitor daemon both bare ("thermalmonitord") and under Apple's
// reverse-domain prefix ("com.apple.thermalmonitord"): one service, so every reader of the
// page that asks whether a watchdog's service is the thermal monitor asks here. The whole
// text is compared, ASCII letter case ignored (the pattern has no Unicode flag, so no
// non-ASCII letter folds onto an ASCII one); no blank is trimmed. The service is shown as
// the report writes it.
const THERMAL_MONITOR = /^(?:com\.apple\.)?thermalmonitord$/i;

export function isThermalMonitor(service: unknown): boolean {
  return typeof service === 'string' && THERMAL_MONITOR.test(service);
}
