"""Routes for the page side of the HTTP object (tests/page).

  /page/echo...      answers with what the server received: the request line, the
                     header lines in order as sent, an empty line, then the body
  /page/cookies      sets the cookies named in ?set=a=1,b=2 (each with "; path=/");
                     ?x=c=3 adds the line "X-Cookie-1: c=3; Set-Cookie: x", which only a
                     client that cuts the first 12 bytes of any line holding the marker
                     reads as a cookie
  /page/links        a page of links, relative and absolute
  /page/silent       reads the request and never answers; the connection closes
                     after /page/speak (or 60 s)
  /page/speak        lets every silent request go
"""

import threading

import test_server
from test_server import route

# WinINet sends the verb as the caller wrote it; without this a lower-case "post"
# would be refused before the echo route could show what arrived.
test_server.Handler.do_post = test_server.Handler.do_POST

_speak = threading.Event()

LINKS_PAGE = (
    b"<html><body>\r\n"
    b'<a href="/top.htm">Top</a>\r\n'
    b"<A HREF=next.htm>Next</A>\r\n"
    b'<a href="http://other.example/z"><img src="pic.gif"></a>\r\n'
    b'<a href="mailto:me@example">Mail</a>\r\n'
    b"<a name=x>Anchor</a>\r\n"
    b"</body></html>\r\n"
)


def _body(handler):
    length = handler.headers.get("Content-Length")
    return handler.rfile.read(int(length)) if length and length.isdigit() else b""


@route("/page/echo")
def echo_route(handler, path, query):
    head = handler.requestline + "\r\n"
    head += "".join(f"{name}: {value}\r\n" for name, value in handler.headers.items())
    handler.send_plain(200, head.encode("latin-1", "replace") + b"\r\n" + _body(handler))


@route("/page/cookies")
def cookies_route(handler, path, query):
    pairs = [p for p in query.get("set", [""])[0].split(",") if p]
    headers = [("Set-Cookie", p + "; path=/") for p in pairs]
    if "x" in query:
        headers.append(("X-Cookie-1", query["x"][0] + "; Set-Cookie: x"))
    handler.send_plain(200, b"cookies", headers)


@route("/page/links")
def links_route(handler, path, query):
    handler.send_response(200)
    handler.send_header("Content-Type", "text/html")
    handler.send_header("Content-Length", str(len(LINKS_PAGE)))
    handler.end_headers()
    handler.wfile.write(LINKS_PAGE)


@route("/page/silent")
def silent_route(handler, path, query):
    _speak.wait(timeout=60)
    handler.close_connection = True


@route("/page/speak")
def speak_route(handler, path, query):
    _speak.set()
    handler.send_plain(200, b"spoken")
