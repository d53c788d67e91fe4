/// <reference types="vite/client" />

declare module "*?chunk-url" {
  const url: string;
  export default url;
}
