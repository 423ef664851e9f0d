// The repair session and the live repair context inside a view: read when it renders,
// subscribed while it is shown, so that every change redraws it.
import { useEffect, useReducer } from 'preact/hooks';
import { subscribeLiveRepairContext, subscribeRepairSession } from './repairSession';

export function useRepairStores(): void {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const stops = [subscribeRepairSession(() => redraw(undefined)), subscribeLiveRepairContext(() => redraw(undefined))];
    return () => stops.forEach((stop) => stop());
  }, []);
}
