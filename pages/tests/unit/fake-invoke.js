// A recording stand-in for the bridge's invoke: answers from fixtures, a
// fixture { __error: text } rejects with the text, a missing one rejects
// with the framework's not-found text.
export function fakeBridge(fixtures = {}) {
  const calls = [];
  const answers = { ...fixtures };
  return {
    calls,
    answers,
    names: () => calls.map((c) => c.cmd),
    of: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      if (!Object.hasOwn(answers, cmd)) return Promise.reject(`Command ${cmd} not found`);
      const answer = answers[cmd];
      if (typeof answer === 'function') return Promise.resolve().then(() => answer(args));
      if (answer && typeof answer === 'object' && '__error' in answer) return Promise.reject(answer.__error);
      return Promise.resolve(structuredClone(answer));
    },
  };
}
