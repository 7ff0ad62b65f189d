/* SPDX-License-Identifier: MIT */
/* Opens one file through gdk-pixbuf the way a viewer does, for the attack
 * run: `attack_gdk full FILE` (gdk_pixbuf_new_from_file), `attack_gdk
 * pieces N FILE` (a GdkPixbufLoader fed N bytes at a time) or `attack_gdk
 * size S FILE` (the loader asked for at most S x S pixels, as a thumbnailer
 * asks). Exit 0 with the picture's size on stdout, 1 with gdk-pixbuf's
 * message on stderr. The loader is found through GDK_PIXBUF_MODULE_FILE. */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void ask_size(GdkPixbufLoader *loader, int width, int height, gpointer data) {
  const int limit = GPOINTER_TO_INT(data);
  if (width > limit || height > limit) {
    const double scale = (double)limit / (width > height ? width : height);
    int w = (int)(width * scale), h = (int)(height * scale);
    gdk_pixbuf_loader_set_size(loader, w > 0 ? w : 1, h > 0 ? h : 1);
  }
}

static int report(GdkPixbuf *pixbuf, GError *error) {
  if (pixbuf == NULL) {
    fprintf(stderr, "%s\n", error != NULL ? error->message : "no picture and no error");
    return 1;
  }
  printf("%d x %d\n", gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
  return 0;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: attack_gdk full FILE | pieces N FILE | size S FILE\n");
    return 2;
  }
  GError *error = NULL;
  if (strcmp(argv[1], "full") == 0) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(argv[2], &error);
    const int rc = report(pixbuf, error);
    if (pixbuf) g_object_unref(pixbuf);
    g_clear_error(&error);
    return rc;
  }
  if (argc < 4) return 2;
  const long n = strtol(argv[2], NULL, 10);
  gchar *bytes = NULL;
  gsize length = 0;
  if (!g_file_get_contents(argv[3], &bytes, &length, &error)) return report(NULL, error);
  /* A viewer that has typed the file (eog, through GIO) asks for the loader
   * of that type; so does this. */
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_mime_type("image/x-gem", &error);
  if (loader == NULL) return report(NULL, error);
  gsize piece = strcmp(argv[1], "pieces") == 0 && n > 0 ? (gsize)n : 4096;
  if (strcmp(argv[1], "size") == 0)
    g_signal_connect(loader, "size-prepared", G_CALLBACK(ask_size), GINT_TO_POINTER((int)n));
  gboolean ok = TRUE;
  for (gsize at = 0; ok && at < length; at += piece) {
    const gsize count = length - at < piece ? length - at : piece;
    ok = gdk_pixbuf_loader_write(loader, (const guchar *)bytes + at, count, &error);
  }
  if (ok) ok = gdk_pixbuf_loader_close(loader, &error);
  else gdk_pixbuf_loader_close(loader, NULL);
  GdkPixbuf *pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : NULL;
  const int rc = report(pixbuf, error);
  g_clear_error(&error);
  g_object_unref(loader);
  g_free(bytes);
  return rc;
}
