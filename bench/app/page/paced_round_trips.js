// The small command's round trip sampled at a steady pace while the program works: one call every
// PACE_MS for DURATION_MS (the calls never overlap), each timed with performance.now() around
// window.__QUENBAR__.invoke. Gives back every time (ms, 0.01 ms steps) for the caller to add up.
const shell = window.__QUENBAR__;
const times = [];
const end = performance.now() + DURATION_MS;
while (performance.now() < end) {
  const start = performance.now();
  await shell.invoke(CMD, ARGS);
  const took = performance.now() - start;
  times.push(Math.round(took * 100) / 100);
  await new Promise((resolve) => setTimeout(resolve, Math.max(0, PACE_MS - took)));
}
return times;
