// What the page last found of the program behind it, for views that follow it: the
// footer, the language menu, the keeper of the technician's input.
import { useEffect, useState } from 'preact/hooks';
import { programPresence, type ProgramPresence } from '../bridge';
import { listenWindowEvent } from '../windowEvents';

export function useProgramPresence(): ProgramPresence {
  const [presence, setPresence] = useState(programPresence);
  useEffect(() => listenWindowEvent('vkr-program-presence', setPresence), []);
  return presence;
}
