// A stand-in for the native side's page interface. Tests say which commands they expect and how
// each is answered; any other command is rejected and recorded, and `assertNoUnexpected` fails
// the test even when the page swallows the rejection.
import { act } from "@testing-library/react";
import type { PageInterface, ShellEventHandler } from "../src/shell";

export type Answer = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A promise whose settling the test decides. */
export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (failure: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

export const WINDOW_OPS = [
  "plugin:window|set_resizable",
  "plugin:window|set_maximizable",
  "plugin:window|set_min_size",
  "plugin:window|set_size",
  "plugin:window|center",
];

export class FakeShell implements PageInterface {
  readonly calls: Call[] = [];
  readonly unexpected: string[] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly listeners = new Map<number, { event: string; handler: ShellEventHandler }>();
  private nextListener = 1;

  constructor() {
    window.__QUENBAR__ = this;
  }

  /** Answers `cmd` with the function's result (a rejected promise rejects the call). */
  on(cmd: string, answer: Answer): this {
    this.answers.set(cmd, answer);
    return this;
  }

  /** Answers `cmd` with a fixed value. */
  reply(cmd: string, value: unknown): this {
    return this.on(cmd, () => value);
  }

  /** Rejects `cmd` with the given failure. */
  fail(cmd: string, failure: unknown): this {
    return this.on(cmd, () => Promise.reject(failure));
  }

  allowWindowOps(): this {
    for (const op of WINDOW_OPS) this.reply(op, null);
    return this;
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    if (cmd === "plugin:event|listen") {
      const id = this.nextListener++;
      this.listeners.set(id, { event: String(args.event), handler: args.handler as ShellEventHandler });
      return Promise.resolve(id);
    }
    if (cmd === "plugin:event|unlisten") {
      this.listeners.delete(Number(args.id));
      return Promise.resolve(null);
    }
    const answer = this.answers.get(cmd);
    if (answer === undefined) {
      this.unexpected.push(cmd);
      return Promise.reject(`unexpected command ${cmd}`);
    }
    try {
      return Promise.resolve(answer(args));
    } catch (failure) {
      return Promise.reject(failure);
    }
  }

  emit(event: string, payload: unknown): void {
    for (const listener of [...this.listeners.values()]) {
      if (listener.event === event) listener.handler({ event, payload });
    }
  }

  /** Emits inside React's act so the views have redrawn when it returns. */
  async emitAndSettle(event: string, payload: unknown): Promise<void> {
    await act(async () => {
      this.emit(event, payload);
    });
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((listener) => listener.event === event).length;
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  commandNames(): string[] {
    return this.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith("plugin:event|"));
  }

  assertNoUnexpected(): void {
    if (this.unexpected.length > 0) throw new Error(`unexpected commands: ${this.unexpected.join(", ")}`);
  }
}

/** Lets pending promise callbacks and the renders they cause run. */
export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}
