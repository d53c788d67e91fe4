"use strict";
// Shows the shop's name from /api/v1/info until the panel proper is in place.
fetch("/api/v1/info")
  .then((r) => r.json())
  .then((info) => {
    document.getElementById("durum").textContent = info.shopName;
  })
  .catch(() => {
    document.getElementById("durum").textContent = "Sunucuya ulaşılamadı.";
  });
