#pragma once

class QWidget;

// Makes the web view of the login windows. The web engine lives in a shared
// library (parlane_webview) that is loaded here on first use, beside the
// executable or else wherever the dynamic loader finds it, so a program pays
// for the engine only once it shows a web page. Returns null, after a
// warning, when the library cannot be loaded. GUI thread only.
QWidget *CreateWebView(QWidget *parent);
