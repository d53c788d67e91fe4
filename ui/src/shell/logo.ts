import logo from "./assets/kivo-logo.svg";

/** The path of the application's logo among the embedded interface files. */
export const logoUrl: string = logo;
