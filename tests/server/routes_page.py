"""Routes for the page side of the HTTP object (tests/page).

  /page/echo...      answers with what the server received: the request line, the
                     header lines in order as sent, an empty line, then the body
  /page/cookies      sets the cookies named in ?set=a=1,b=2 (each with "; path=/");
                     httponly=1 marks them HttpOnly; pad=N adds an X-Pad header of N bytes
                     before them; ?x=c=3 reflects text into another header line,
                     "X-Cookie-1: c=3; Set-Cookie: x", which is no cookie
  /page/redirect?to=URL[&status=N][&set=a=1]   answers N (302) with Location URL, and
                     sets the cookies of set=
  /page/endless      a body without length that never ends (until the client closes)
  /page/links        a page of links, relative and absolute
  /page/silent       reads the request and never answers; the connection closes
                     after /page/speak, when the client closes it, or after 120 s
  /page/silent_open?id=X   how many silent requests tagged X still have their
                     connection open (the client has not closed it)
  /page/speak        lets every silent request open at that moment go
  /page/slow?ms=N&tag=T    answers "slow T" after N milliseconds
"""

import threading
import time

import test_server
from test_server import route

# WinINet sends the verb as the caller wrote it; without this a lower-case "post"
# would be refused before the echo route could show what arrived.
test_server.Handler.do_post = test_server.Handler.do_POST

_speak_lock = threading.Lock()
_speak_generation = 0
_open_lock = threading.Lock()
_silent_open = {}  # tag: silent requests whose client is still connected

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
    flags = "; path=/" + ("; HttpOnly" if "httponly" in query else "")
    headers = [("Set-Cookie", p + flags) for p in pairs]
    if "pad" in query:
        headers.insert(0, ("X-Pad", "p" * int(query["pad"][0])))
    if "x" in query:
        headers.append(("X-Cookie-1", query["x"][0] + "; Set-Cookie: x"))
    handler.send_plain(200, b"cookies", headers)


@route("/page/redirect")
def redirect_route(handler, path, query):
    pairs = [p for p in query.get("set", [""])[0].split(",") if p]
    headers = [("Location", query["to"][0])] + [("Set-Cookie", p + "; path=/") for p in pairs]
    _body(handler)
    handler.send_plain(int(query.get("status", ["302"])[0]), b"moved", headers)


@route("/page/endless")
def endless_route(handler, path, query):
    handler.send_response(200)
    handler.send_header("Content-Type", "application/octet-stream")
    handler.send_header("Connection", "close")
    handler.end_headers()
    block = b"e" * 65536
    try:
        while True:
            handler.wfile.write(block)
    except OSError:
        pass
    handler.close_connection = True


@route("/page/links")
def links_route(handler, path, query):
    handler.send_response(200)
    handler.send_header("Content-Type", "text/html")
    handler.send_header("Content-Length", str(len(LINKS_PAGE)))
    handler.end_headers()
    handler.wfile.write(LINKS_PAGE)


@route("/page/silent")
def silent_route(handler, path, query):
    tag = query.get("id", [""])[0]
    with _open_lock:
        _silent_open[tag] = _silent_open.get(tag, 0) + 1
    generation = _speak_generation
    try:
        end = time.monotonic() + 120
        while generation == _speak_generation and time.monotonic() < end:
            if handler.client_closed(0.1):
                break
    finally:
        with _open_lock:
            _silent_open[tag] -= 1
    handler.close_connection = True


@route("/page/silent_open")
def silent_open_route(handler, path, query):
    tag = query.get("id", [""])[0]
    with _open_lock:
        count = _silent_open.get(tag, 0)
    handler.send_plain(200, str(count).encode())


@route("/page/slow")
def slow_route(handler, path, query):
    time.sleep(int(query.get("ms", ["1000"])[0]) / 1000.0)
    try:
        handler.send_plain(200, b"slow " + query.get("tag", [""])[0].encode())
    except OSError:
        handler.close_connection = True  # the client gave up


@route("/page/speak")
def speak_route(handler, path, query):
    global _speak_generation
    with _speak_lock:
        _speak_generation += 1
    handler.send_plain(200, b"spoken")
