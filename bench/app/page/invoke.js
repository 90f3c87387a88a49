// One command from the page; the prelude sets CMD and ARGS. Gives back its answer, or
// {rejected: VALUE} with what the command rejected with (an error object of the program's).
try {
  return await window.__QUENBAR__.invoke(CMD, ARGS);
} catch (failure) {
  return { rejected: failure };
}
