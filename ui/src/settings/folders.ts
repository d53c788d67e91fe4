import { invoke } from "../bridge";

/** The data folder's path as text, as the native side resolves it. */
export function dataFolderPath(): Promise<string> {
  return invoke<string>("data_folder_path");
}
