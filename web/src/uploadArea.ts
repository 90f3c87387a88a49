// The server's upload area: the browser shows the upload pane there instead of a listing, and
// its tree node never loads children.
export const UPLOAD_AREA_PATH = "/Upload";
