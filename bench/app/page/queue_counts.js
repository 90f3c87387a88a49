// The download list by state, from the page's own "queue" call.
const items = await window.__QUENBAR__.invoke("queue", {});
const counts = { total: items.length };
for (const item of items) counts[item.state] = (counts[item.state] || 0) + 1;
return counts;
