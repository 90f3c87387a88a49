// Saves the settings with "parallel" and "bandwidthKbps" from the prelude (PARALLEL, CAP_KIBPS)
// through the page's own calls, as the settings dialog would.
const shell = window.__QUENBAR__;
const settings = await shell.invoke("get_settings", {});
return await shell.invoke("save_settings",
                          { settings: { ...settings, parallel: PARALLEL, bandwidthKbps: CAP_KIBPS } });
