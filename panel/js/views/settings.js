// Ayarlar: this device's disconnection. Reached by a double click on the view title only.
import { el, setTitle } from "../dom.js";
import { signOut } from "../shell.js";

export async function viewSettings(view) {
  setTitle("Ayarlar");
  const button = el("button", "btn danger full", "Bu cihazın bağlantısını kes");
  button.type = "button";
  button.addEventListener("click", () => {
    if (confirm("Bağlantı kesilsin mi? Yeniden bağlanmak için bilgisayardan yeni PIN almanız gerekir.")) signOut();
  });
  view.replaceChildren(button);
}
