// When a change of the page is committed and when it is drawn on screen, seen from inside
// the page. Shared by the page benchmarks; `installFrameTiming` is evaluated in the page
// (page.evaluate) and defines `window.vkrBenchFrameTiming(options)`, which watches from
// that moment on and resolves with page clock times (performance.now()):
//  - committed: a task posted from the mutation observer's callback runs right after the
//    main thread has painted the frame holding the change and handed it to the compositor;
//  - drawn: the presentation time of that frame (Element Timing), when the compositor has
//    rastered it and shown it. Until then the window shows the frame before.
// The elements timed carry the `elementtiming` mark before their first paint: it is set in
// the observer's callback, which runs in the task that made the change, before that frame's
// style, layout and paint. Text is timed by the block that holds it, so every element of a
// timed subtree is marked; they all come out in the same frame.
// Options:
//  - scope: the selector of the element watched (its subtree);
//  - entering: the selector of an element whose arrival is the change; it and everything
//    in it are timed. Without it, the first change of any kind in the scope (an attribute,
//    a text, a node) is the change, and a one-character marker put on the page in the same
//    task is timed instead (the change itself may paint nothing new: Element Timing reports
//    only first paints); the marker is removed when the figures are in.
// A presentation time of 0 fails with an error; so does no change within 10 s.
export function installFrameTiming() {
  if (window.vkrBenchFrameTiming) return;
  let serial = 0;
  window.vkrBenchFrameTiming = ({ scope, entering = null }) => {
    const mark = `vkr-bench-frame-${(serial += 1)}-${performance.now()}`;
    let committed = null;
    let drawn = null;
    let marker = null;
    let finish;
    let fail;
    const done = new Promise((resolve, reject) => {
      finish = resolve;
      fail = reject;
    });
    const stop = () => {
      clearTimeout(timer);
      watcher.disconnect();
      painted.disconnect();
      marker?.remove();
    };
    const check = () => {
      if (committed === null || drawn === null) return;
      stop();
      finish({ committed, drawn });
    };
    const painted = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.identifier !== mark || drawn !== null) continue;
        if (!(entry.renderTime > 0)) {
          stop();
          fail(new Error(`the change was timed without a presentation time: ${JSON.stringify(entry)}`));
          return;
        }
        drawn = entry.renderTime;
        check();
      }
    });
    painted.observe({ type: 'element' });
    const enteringIn = (node) => (node instanceof Element ? (node.matches(entering) ? node : node.querySelector(entering)) : null);
    let seen = false;
    const watcher = new MutationObserver((records) => {
      if (seen) return;
      let timed;
      if (entering) {
        const found = records.flatMap((r) => [...r.addedNodes]).map(enteringIn).find((node) => node !== null);
        if (!found) return;
        timed = [found, ...found.querySelectorAll('*')];
      } else {
        marker = document.createElement('span');
        marker.textContent = '·';
        marker.style.cssText = 'position: fixed; left: 0; bottom: 0; font-size: 10px; pointer-events: none';
        document.body.append(marker);
        timed = [marker];
      }
      seen = true;
      for (const element of timed) element.setAttribute('elementtiming', mark);
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        committed = performance.now();
        check();
      };
      channel.port2.postMessage(null);
    });
    watcher.observe(document.querySelector(scope), { childList: true, subtree: true, attributes: !entering, characterData: !entering });
    const timer = setTimeout(() => {
      stop();
      fail(new Error(`no change drawn within 10 s: ${JSON.stringify({ scope, entering, committed, drawn })}`));
    }, 10_000);
    return done;
  };
}
