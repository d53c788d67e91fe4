import { describe, expect, it } from "vitest";
import { Channel, dialogOpen, invoke, NO_BRIDGE_MESSAGE, openerOpenUrl, sqlExecute, sqlLoad, sqlSelect } from ".";
import { installFakeBridge } from "../test/fakeBridge";

describe("invoke", () => {
  it("rejects with its own message outside the application window", async () => {
    await expect(invoke("get_shop_profile")).rejects.toBe(NO_BRIDGE_MESSAGE);
    expect(() => new Channel(() => {})).toThrow(NO_BRIDGE_MESSAGE);
  });

  it("sends the command name and its payload, and resolves with the reply", async () => {
    const bridge = installFakeBridge(() => ({ companyName: "Yıldız" }));
    await expect(invoke("get_shop_profile")).resolves.toEqual({ companyName: "Yıldız" });
    await invoke("open_data_folder", { sub: "logs" });
    expect(bridge.calls).toEqual([
      { cmd: "get_shop_profile", args: {} },
      { cmd: "open_data_folder", args: { sub: "logs" } },
    ]);
  });

  it("parses the reply text, keeping the key order and the values the native side wrote", async () => {
    const text =
      '{"running":true,"port":8443,"urls":["https://192.168.1.20:8443"],"fingerprint":"AB:CD",' +
      '"deviceCount":9007199254740991,"mdnsHost":"kivo-dukkan.local","none":null,"real":2.5}';
    const window_ = window as unknown as { webkit?: unknown };
    window_.webkit = { messageHandlers: { ipc: { postMessage: () => Promise.resolve(text) } } };
    try {
      const status = await invoke<Record<string, unknown>>("server_status");
      expect(Object.keys(status)).toEqual(["running", "port", "urls", "fingerprint", "deviceCount", "mdnsHost", "none", "real"]);
      expect(status).toEqual({
        running: true,
        port: 8443,
        urls: ["https://192.168.1.20:8443"],
        fingerprint: "AB:CD",
        deviceCount: 9007199254740991,
        mdnsHost: "kivo-dukkan.local",
        none: null,
        real: 2.5,
      });
    } finally {
      delete window_.webkit;
    }
  });

  it.each([
    ["a message string", "Veritabanı yüklü değil", "Veritabanı yüklü değil"],
    ["an Error object", new Error("Command foo not found"), "Command foo not found"],
    ["anything else", 42, "42"],
  ])("rejects with exactly one string when the native side gives %s", async (_kind, reason, message) => {
    installFakeBridge(() => {
      throw reason;
    });
    const rejection = await invoke("foo").catch((e: unknown) => e);
    expect(rejection).toBe(message);
  });
});

describe("plug-in wrappers", () => {
  it("use the argument keys the native plug-ins read", async () => {
    const bridge = installFakeBridge((cmd) => {
      if (cmd === "plugin:sql|execute") return [3, 41];
      if (cmd === "plugin:sql|select") return [{ id: 1 }];
      if (cmd === "plugin:sql|load") return "sqlite:kivo.db";
      return null;
    });
    expect(await sqlLoad("sqlite:kivo.db")).toBe("sqlite:kivo.db");
    expect(await sqlSelect("sqlite:kivo.db", "SELECT $1", [7])).toEqual([{ id: 1 }]);
    expect(await sqlExecute("sqlite:kivo.db", "DELETE FROM x", [])).toEqual({ rowsAffected: 3, lastInsertId: 41 });
    await openerOpenUrl("https://wa.me/905551112233");
    await openerOpenUrl("https://wa.me/1", "firefox");
    await dialogOpen({ filters: [{ name: "KIVO ZADUVA Yedek", extensions: ["kivobackup"] }] });
    expect(bridge.calls).toEqual([
      { cmd: "plugin:sql|load", args: { db: "sqlite:kivo.db" } },
      { cmd: "plugin:sql|select", args: { db: "sqlite:kivo.db", query: "SELECT $1", values: [7] } },
      { cmd: "plugin:sql|execute", args: { db: "sqlite:kivo.db", query: "DELETE FROM x", values: [] } },
      // Without a program the key is left out, and the system chooses.
      { cmd: "plugin:opener|open_url", args: { url: "https://wa.me/905551112233" } },
      { cmd: "plugin:opener|open_url", args: { url: "https://wa.me/1", with: "firefox" } },
      {
        cmd: "plugin:dialog|open",
        args: { options: { filters: [{ name: "KIVO ZADUVA Yedek", extensions: ["kivobackup"] }] } },
      },
    ]);
  });
});

describe("Channel", () => {
  it("delivers native payloads until it is closed", () => {
    const bridge = installFakeBridge(() => null);
    const got: unknown[] = [];
    const channel = new Channel((payload) => got.push(payload));
    bridge.emit(channel.id, { event: "Started", data: { contentLength: 10 } });
    bridge.emit(channel.id, { event: "Progress", data: { chunkLength: 4 } });
    channel.close();
    channel.close();
    bridge.emit(channel.id, { event: "Finished" });
    expect(got).toEqual([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Progress", data: { chunkLength: 4 } },
    ]);
  });
});
