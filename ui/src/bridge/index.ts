export { invoke, messageOf, ipcHandler, NO_BRIDGE_MESSAGE, type Args, type IpcHandler } from "./invoke";
export { Channel } from "./channel";
export * from "./plugins";
