// Round trips of one command from the page, through window.__QUENBAR__.invoke as web/src/shell.ts
// calls it, each timed with performance.now() from the call to the settled promise (for a reply,
// its value parsed in the page). The prelude sets CMD, ARGS, COUNT, WARMUP and BATCH.
//
// WebKit gives performance.now() in whole milliseconds (clockStep says what it gives here), too
// coarse for a call well under a millisecond. So the calls also run in batches of BATCH, one
// after another, and each batch's time divided by BATCH is one sample of the call's time: the
// median of those samples is the median round trip. The percentiles above it come from the single
// calls, whose rounding matters little there.
const shell = window.__QUENBAR__;
for (let i = 0; i < WARMUP; i++) await shell.invoke(CMD, ARGS);
const single = [];
const batched = [];
let size = 0;
for (let done = 0; done < COUNT; ) {
  const batchStart = performance.now();
  for (let i = 0; i < BATCH && done < COUNT; i++, done++) {
    const start = performance.now();
    const value = await shell.invoke(CMD, ARGS);
    single.push(performance.now() - start);
    if (done === 0) size = Array.isArray(value) ? value.length : 1;
  }
  batched.push((performance.now() - batchStart) / BATCH);
}
// For a list reply: its size as JSON text and what parsing that text alone takes in the page.
let bytes = 0;
let parseMs = 0;
if (size > 1) {
  const text = JSON.stringify({ ok: await shell.invoke(CMD, ARGS) });
  bytes = text.length;
  const start = performance.now();
  for (let i = 0; i < 20; i++) JSON.parse(text);
  parseMs = (performance.now() - start) / 20;
}
let step = Infinity;
for (let i = 0, last = performance.now(); i < 10000000 && step === Infinity; i++) {
  const now = performance.now();
  if (now > last) step = now - last;
  last = now;
}
const at = (list, q) => list[Math.min(list.length - 1, Math.floor(q * list.length))];
single.sort((a, b) => a - b);
batched.sort((a, b) => a - b);
return { count: single.length, batch: BATCH, items: size, median: at(batched, 0.5),
         p90: at(single, 0.9), p99: at(single, 0.99), max: single[single.length - 1],
         clockStep: step, bytes, parseMs };
