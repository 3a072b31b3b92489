/* The floor for start-up time: a bare WebKitGTK window that loads one page from a custom
   scheme, as small as a web-view program can be. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

/* Serves one page from memory under the floor scheme, shows it in an undecorated window and runs
   the GTK loop until that window is destroyed. */
static const char page[] =
    "<!doctype html><html><head><meta charset=utf-8><title>floor</title></head>"
    "<body style=\"margin:0;background:#14171F;color:#E8E6E1;font:13px sans-serif\">"
    "<p style=\"padding:40px\">floor</p></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  /* The stream reads the static array in place, so it gets no free function. The length leaves out
     the terminating null byte. */
  GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
  /* The request holds its own reference to the stream, so this one is dropped. */
  g_object_unref(stream);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  /* Registered on the default context, which the view below uses, and before the load that needs
     it. */
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "floor", serve, NULL,
                                         NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 460, 300);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  /* Without this, closing the window would leave gtk_main running. */
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
