import { appTitle } from './title';

export function App() {
  return <h1>{appTitle()}</h1>;
}
