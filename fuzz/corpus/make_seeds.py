#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small valid inputs shaped like
the fixtures of the project's tests (script rows, list replies, change sets,
account and team replies, image archives, tokens, stored secrets, clipboard
payloads). Run from anywhere; files land beside this script."""
import base64, hashlib, io, json, os, struct, zipfile, zlib

HERE = os.path.dirname(os.path.abspath(__file__))

def put(target, name, data):
    d = os.path.join(HERE, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)

def j(o):
    return json.dumps(o, ensure_ascii=False, separators=(',', ':'))

def png(w=2, h=2):
    raw = b''.join(b'\x00' + b'\xff\x00\x00' * w for _ in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + \
        chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')

PNG = png()
PNG_NAME = hashlib.md5(PNG).hexdigest() + '.png'
SEP = '#分段#'

def script(cid, cat, title, **extra):
    s = {"id": cid, "category_id": cat, "title": title, "plain_content": title + "!", "json_data": "[]",
         "image_files": "", "color": "", "sort_order": 1, "item_type": 0, "hotkey": "", "match_keywords": "",
         "attachment_file": "", "created_at": "2026-01-01 10:00:00", "updated_at": "2026-01-02 10:00:00",
         "team_id": None}
    s.update(extra)
    return s

# script content: json_data NUL plain_content NUL image_files NUL attachment
items = [{"type": 1, "value": "您好，\n请稍等"}, {"type": 2, "value": PNG_NAME}, {"type": 1, "value": SEP + "第二段"}]
put('script_content', 'items', '\0'.join([j(items), "您好，请稍等" + SEP + "第二段", PNG_NAME + '|', 'a.pdf']))
put('script_content', 'blocks', '\0'.join([j({"blocks": [{"type": "paragraph", "content": "<b>旧</b>"},
                                                          {"type": "image", "file_name": PNG_NAME}]}), "旧", PNG_NAME, '']))
put('script_content', 'plain', '\0'.join(["[]", "一" + SEP + " " + SEP + "二\u200b", "a.png|b.png|", '']))

# full download: groups reply NUL categories reply NUL scripts reply
def lst(items):
    return j({"code": 200, "msg": "ok", "data": {"count": len(items), "data": items}})
groups = [{"id": 1, "name": "组一", "short_name": "一", "color": "#ff0000", "sort_order": 1},
          {"id": 2, "name": "默认分组", "sort_order": 2, "team_id": 5}]
cats = [{"id": 11, "name": "类一", "group_id": 1, "sort_order": 1, "color": ""},
        {"id": "12", "name": "类二", "group_id": 99, "team_id": None}]
scripts = [script(101, 11, "s1", match_keywords="退货,退款\n发票", image_files=PNG_NAME + "|../x.png|"),
           script(102, 11, "s2", attachment_file="C:\\docs\\报价.pdf", text_color="#000000"),
           script(103, 12, "s3", json_data=j(items))]
put('cloud_lists', 'download', '\0'.join([lst(groups), lst(cats), lst(scripts)]))
put('cloud_lists', 'empty', '\0'.join([lst([]), lst([]), lst([])]))

# a large reply list read in place: the reply body
put('json_list', 'scripts', lst(scripts))
put('json_list', 'empty', lst([]))
put('json_list', 'escapes', json.dumps({"code": 200, "msg": "ok", "data": {"count": 1, "data": [
    script(104, 11, 'q"b\\c/中\n', plain_content='\t\U0001F600 end', keywords=None)]}}))

# incremental change set: the reply body
dele = lambda t, i: {"record_type": t, "record_id": i, "deleted_at": "2026-01-03 10:00:00"}
change = {"deletions": [dele("script", 2), dele("category_group", 0), dele("frequent_phrase", 1)],
          "category_groups": [{"id": 1, "name": "组一改"}, {"id": 3, "name": "新组"}],
          "categories": [{"id": 1, "name": "类一改", "group_id": 3}, {"id": 4, "name": "新类", "group_id": 1}],
          "scripts": [script(1, 1, "改"), script(7, 4, "新", image_files=PNG_NAME), script(8, 77, "无类")],
          "frequent_phrases": [{"id": 5, "content": "本地", "sort_order": 3}, {"id": 1, "content": "你好啊"}]}
put('incremental', 'changes', j({"code": 200, "msg": "ok", "data": change}))
put('incremental', 'deletions', j({"code": 200, "data": {"deletions": [dele("category", 1), dele("Script", 1)]}}))

# cloud replies: one reply body per file
put('cloud_replies', 'account', j({"code": 200, "msg": "ok", "data": {"account_type": "team_member", "team_id": 5,
    "team_name": " 客服组 ", "team_subscription": {"content_policy": "team_only", "team_name": "客服组"}}}))
put('cloud_replies', 'team', j({"code": 1, "msg": "ok", "data": {"team": {"id": 5, "name": "客服组"},
    "members": [{"id": 1, "username": "a"}], "invites": [{"code": "ABCD1234"}]}}))
put('cloud_replies', 'resolve', j({"code": 200, "data": {"paths": {PNG_NAME: "/uploads/images/user_1/" + PNG_NAME,
    "b.png": "https://h/uploads/../b.png"}, "missing": ["c.png"], "invalid": [1]}}))
put('cloud_replies', 'meta', j({"code": 200, "data": {"url": "/uploads/images/user_1/" + PNG_NAME}}))
put('cloud_replies', 'login', j({"code": 200, "data": {"token": "eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjE3MDAwMDAwMDB9.c2ln",
    "password": "x", "email": "a@b.c", "device_id": "0123456789"}}))
put('cloud_replies', 'share', j({"code": 1, "msg": "ok", "data": {"share_code": "123456",
    "shared_categories": [{"id": 3, "name": "售后"}], "shared_categories_count": 1, "creator_username": "甲",
    "categories": [{"id": 3, "name": "售后", "color": "#ff0000"}], "import_results": {"imported": 1}}}))

# image zip: requested names NUL archive
def zipped(entries):
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, d in entries:
            z.writestr(n, d)
    return b.getvalue()
report = j({"missing_files": ["c.png"], "invalid_files": [], "failed_files": []})
put('image_zip', 'batch', PNG_NAME.encode() + b'\nffffffffffffffffffffffffffffffff.png\0' +
    zipped([(PNG_NAME, PNG), ("download_report.json", report), ("download_stats.json", report),
            ("sub/" + PNG_NAME, PNG), ("ffffffffffffffffffffffffffffffff.png", PNG)]))

# tokens
def b64(o):
    return base64.urlsafe_b64encode(j(o).encode()).rstrip(b'=').decode()
put('jwt', 'token', b64({"alg": "HS256"}) + '.' + b64({"exp": 1700000000, "iat": 1690000000, "sub": "7"}) + '.c2lnbmF0dXJl')
put('jwt', 'float_exp', b64({"alg": "HS256"}) + '.' + b64({"exp": 1.7e9, "iat": "x"}) + '.')

# stored secrets: format NUL value
put('local_secret', 'v4', 'v4\0$v4$' + base64.b64encode(bytes(range(80))).decode())
put('local_secret', 'v3', 'v3\0' + base64.b64encode(bytes(range(48))).decode())
put('local_secret', 'legacy', '\0' + base64.b64encode(b'password').decode())

# clipboard: text NUL html NUL mime NUL bytes NUL urls NUL format NUL value
put('clip_history', 'text', '复制的文字\0\0\0\0\0\0')
put('clip_history', 'mixed', b'text\0<p>a<img src="x.png"></p>\0image/png\0' + PNG + b'\0\0\0')
put('clip_history', 'files', 'file:///tmp/a.txt\n/tmp/a.txt\0\0\0\0file:///tmp/a.txt\nhttps://x/y\0\0')
put('clip_history', 'secret', 'pw\0\0\0\0\0x-kde-passwordManagerHint\0secret')
