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
        data = data.encode('utf-8', 'surrogatepass')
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

# workbooks: the package parts written by hand (stored entries, so that the
# search can change the XML itself; one deflated copy)
def xlsx(sheets, shared=None, styles=None, deflate=False):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    wb = '<workbook %s><workbookPr date1904="0"/><sheets>%s</sheets></workbook>' % (ns, ''.join(
        '<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (n, i + 1, i + 1) for i, (n, _) in enumerate(sheets)))
    rels = '<Relationships>%s</Relationships>' % ''.join(
        '<Relationship Id="rId%d" Target="worksheets/sheet%d.xml"/>' % (i + 1, i + 1) for i in range(len(sheets)))
    entries = [('[Content_Types].xml', '<Types/>'), ('xl/workbook.xml', wb), ('xl/_rels/workbook.xml.rels', rels)]
    for i, (_, body) in enumerate(sheets):
        entries.append(('xl/worksheets/sheet%d.xml' % (i + 1), '<worksheet %s>%s</worksheet>' % (ns, body)))
    if shared is not None:
        entries.append(('xl/sharedStrings.xml', '<sst %s count="%d">%s</sst>' % (ns, len(shared), ''.join(shared))))
    if styles is not None:
        entries.append(('xl/styles.xml', '<styleSheet %s>%s</styleSheet>' % (ns, styles)))
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED) as z:
        for n, d in entries:
            z.writestr(n, d)
    return b.getvalue()

def row(r, cells):
    return '<row r="%d">%s</row>' % (r, ''.join(cells))
def s(ref, i):
    return '<c r="%s" t="s"><v>%d</v></c>' % (ref, i)
def inl(ref, text):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)
def num(ref, v, style=0):
    return '<c r="%s" s="%d"><v>%s</v></c>' % (ref, style, v)

own_headers = ["一级分组", "分类", "话术标题（选填）", "话术内容", "类型", "快捷键", "排序", "关键词",
               "分组云端ID", "分类云端ID", "话术云端ID", "团队", "团队ID", "产品"]
cols = "ABCDEFGHIJKLMN"
shared = ['<si><t>%s</t></si>' % h for h in own_headers] + \
    ['<si><r><rPr><b/></rPr><t>加粗</t></r><r><t xml:space="preserve">普通</t></r><rPh sb="0" eb="1"><t>ふりがな</t></rPh></si>']
styles = '<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>' \
         '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="14"/></cellXfs>'
own = row(1, [s(cols[i] + '1', i) for i in range(14)]) + \
    row(2, [inl('A2', '售后'), inl('B2', '物流'), s('C2', 14), inl('D2', '亲稍等'), num('G2', 3), num('K2', 12345)]) + \
    row(3, [inl('A3', '售后'), inl('B3', '物流'), inl('C3', '公式'), '<c r="D3" t="str"><f>CONCAT("a","b")</f><v>ab</v></c>',
            num('E3', 45356, 1), '<c r="F3" t="b"><v>1</v></c>']) + \
    row(5, [inl('B5', '日期'), num('D5', 45356.5, 2), '<c r="E5" t="e"><v>#N/A</v></c>'])
phrases = row(1, [inl('A1', '短语内容'), inl('B1', '排序号'), inl('C1', '云端ID')]) + \
    row(2, [inl('A2', '您好')]) + row(3, [inl('A3', '稍等'), num('B3', 5), num('C3', 99)])
put('workbook', 'own', xlsx([("话术数据", '<sheetData>%s</sheetData><mergeCells count="1"><mergeCell ref="A2:A3"/></mergeCells>' % own),
                             ("常用短语", '<sheetData>%s</sheetData>' % phrases)], shared, styles))
other = row(1, [inl('A1', '一级分类'), inl('B1', '二级分类'), inl('C1', '话术标题（选填）'), inl('D1', '话术内容（必填）')]) + \
    row(2, [inl('A2', '售后'), inl('B2', '退换'), inl('C2', '标题A'), s('D2', 14)]) + \
    row(4, [inl('A4', '物流'), inl('B4', '查询'), num('C4', 123), num('D4', 45356, 1)]) + \
    row(5, [inl('B5', '催单'), inl('D5', '亲，马上催')])
put('workbook', 'other_tool', xlsx([("说明", '<sheetData>%s</sheetData>' % row(1, [inl('A1', '说明')])),
                                    ("售后话术", '<sheetData>%s</sheetData><mergeCells count="1"><mergeCell ref="A4:A5"/></mergeCells>' % other)],
                                   shared, styles, deflate=True))
put('workbook', 'phrases_only', xlsx([("常用短语", '<sheetData>%s</sheetData>' % phrases)]))

# CSV: a mode byte (0: one record, 1: a file), then the text
own_csv = "一级分组,分类,话术标题（选填）,话术内容\n"
put('csv', 'record', b'\0' + 'g,c,t,"价格,""优惠""\n第二行",,,5'.encode())
put('csv', 'own', b'\1\xef\xbb\xbf' + (own_csv + '售后,物流,,亲稍等\ng,c,,a,,,5\ng,c,t,"x\ny"\n\n短语内容,排序号,云端ID\n你好,,\n再见,7,99\n').encode())
put('csv', 'other_tool', b'\1' + '一级分类,二级分类,话术标题（选填）,话术内容（必填）\n售后,退换,t,a\n售后,,,b\n,x,,c\n'.encode())
put('csv', 'unclosed', b'\1' + (own_csv + 'g,c,t,ok\ng,c,t2,"open\ng,c,t3,lost\n').encode())

# SQLite files: the backup and the other tool's library
import sqlite3, tempfile
def database(statements):
    with tempfile.TemporaryDirectory() as d:
        p = os.path.join(d, 'f.db')
        c = sqlite3.connect(p)
        c.execute('PRAGMA page_size = 512')
        for st in statements:
            if isinstance(st, tuple):
                c.execute(*st)
            else:
                c.execute(st)
        c.commit()
        c.execute('VACUUM')
        c.close()
        return open(p, 'rb').read()

backup_tables = [
    "CREATE TABLE categories (id INTEGER PRIMARY KEY, product TEXT DEFAULT 'tivra', name TEXT NOT NULL, color TEXT DEFAULT '', "
    "group_name TEXT DEFAULT '', group_cloud_id INTEGER DEFAULT 0, sort_order INTEGER DEFAULT 1, created_at TEXT, updated_at TEXT, "
    "cloud_id INTEGER NULL, team_id INTEGER NULL)",
    "CREATE TABLE scripts (id INTEGER PRIMARY KEY, product TEXT DEFAULT 'tivra', category_id INTEGER NOT NULL, title TEXT NOT NULL, "
    "plain_content TEXT DEFAULT '', json_data TEXT DEFAULT '[]', image_files TEXT DEFAULT '', color TEXT DEFAULT '', "
    "text_color TEXT DEFAULT '', sort_order INTEGER DEFAULT 1, item_type INTEGER DEFAULT 0, hotkey TEXT DEFAULT '', "
    "match_keywords TEXT DEFAULT '', attachment_file TEXT DEFAULT '', created_at TEXT, updated_at TEXT, cloud_id INTEGER NULL, "
    "cloud_category_id INTEGER NULL, team_id INTEGER NULL)",
    "CREATE TABLE images (id INTEGER PRIMARY KEY AUTOINCREMENT,file_name TEXT NOT NULL UNIQUE,file_data BLOB NOT NULL,"
    "file_size INTEGER NOT NULL,mime_type TEXT DEFAULT 'image/jpeg',created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
    "CREATE TABLE frequent_phrases (id INTEGER PRIMARY KEY, cloud_id INTEGER DEFAULT 0, content TEXT NOT NULL, "
    "sort_order INTEGER DEFAULT 1, created_at TEXT, updated_at TEXT)"]
put('backup_file', 'full', database(backup_tables + [
    "INSERT INTO categories (id, name, group_name, group_cloud_id, cloud_id) VALUES (1, '售后', '组一', 3, 11), (2, '物流', '', 0, NULL)",
    ("INSERT INTO scripts (id, category_id, title, plain_content, json_data, image_files, cloud_id) VALUES "
     "(1, 1, 't', 'a', ?, ?, 21), (2, 2, 'u', 'b', '[]', '../x.png|', NULL), (3, 9, 'orphan', 'c', '[', '', NULL)",
     (j(items), PNG_NAME + '|')),
    ("INSERT INTO images (file_name, file_data, file_size, mime_type) VALUES (?, ?, ?, 'image/png'), ('bad.png', x'00', 1, 'image/png')",
     (PNG_NAME, PNG, len(PNG))),
    "INSERT INTO frequent_phrases (cloud_id, content, sort_order) VALUES (0, '你好', 1), (99, '再见', 7)"]))
put('backup_file', 'old_columns', database([
    "CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT)",
    "CREATE TABLE scripts (id INTEGER PRIMARY KEY, category_id INTEGER, title TEXT, plain_content TEXT)",
    "INSERT INTO categories VALUES (1, '旧')", "INSERT INTO scripts VALUES (1, 1, 't', 'x')"]))

put('foreign_library', 'library', database([
    "CREATE TABLE word_class (id INTEGER, sign TEXT, label TEXT, position INTEGER, username TEXT, ParentSign TEXT, IsGroup INTEGER)",
    "CREATE TABLE word_list (id INTEGER, parentSign TEXT, sign TEXT, label TEXT, jsonValue TEXT, texts TEXT, images TEXT, "
    "position INTEGER, username TEXT, keycode TEXT, txtSp TEXT, txtQp TEXT, bgColor TEXT, type INTEGER)",
    "CREATE TABLE word_image (id INTEGER, filename TEXT, base64 TEXT)",
    "INSERT INTO word_class (id, sign, label, position, ParentSign, IsGroup) VALUES (1, 'A', '售后', 3, '', 1), (2, 'B', '物流', 0, 'A', 0)",
    ("INSERT INTO word_list (id, parentSign, label, jsonValue, texts, keycode, bgColor, position) VALUES "
     "(1, 'A', '图文', ?, '', 'F1', '0', 1), (2, 'Z', '无主', '', '纯文本', '', '#ff0000', 2), (3, 'B', '空', '', '', '', '', 1)",
     (j([{"type": 1, "value": "文字"}, {"type": 2, "value": "../../pic1.png"}, {"type": 2, "value": "bad"}]),)),
    ("INSERT INTO word_image (id, filename, base64) VALUES (1, '../../pic1.png', ?), (2, 'bad', 'anVuaw==')",
     (base64.b64encode(PNG).decode(),))]))
put('foreign_library', 'word_id_images', database([
    "CREATE TABLE word_class (ID INTEGER, Label TEXT)",
    "CREATE TABLE word_list (id INTEGER, parentSign TEXT, label TEXT)",
    "CREATE TABLE word_image (id INTEGER, word_id INTEGER, image_data BLOB)",
    "INSERT INTO word_class VALUES (1, 'x')", "INSERT INTO word_list VALUES (1, '', 'y')",
    ("INSERT INTO word_image VALUES (1, 1, ?)", (PNG,))]))

# translation replies: status NUL error NUL ids NUL texts NUL body
put('translation_replies', 'batch', '200\0\x001,2,3\0你好\n再见\n第三\0' + j({"code": 200, "data": {
    "translated_scripts": [{"id": 1, "plain_content": "Hello", "json_data": j([{"type": 1, "value": "Hello"}])},
                           {"id": 9, "plain_content": "stray"}],
    "failed_scripts": [{"id": 2, "error": "quota"}, {"id": "3"}]}}))
put('translation_replies', 'providers', '200\0\0\0\0' + j({"code": 200, "data": {
    "baidu": {"name": "百度", "enabled": True}, "google": {"name": "Google", "enabled": "1"}, "x": {"enabled": 0}}}))
put('translation_replies', 'error', '401\0登录过期\x001\0a\0' + j({"code": 401, "msg": "expired"}))

# notification helper: arguments NUL access, listing NUL notifications
US, RS = '\x1f', '\x1e'
put('notify_helper', 'clients', '--loop\n--interval-ms\n800\n--gate-platforms\nqq,wechat\n--state-file\n/tmp/s.json\0\x01\x01\0' + RS.join([
    US.join(['QQ', 'qq', '7', '133000000000000000', '张三', '在吗？']),
    US.join(['微信', 'com.tencent.wechat', '8', '133000000000000001', '李四: 你好']),
    US.join(['DingTalk', 'dingtalk', '9', '-1', '', '钉钉消息']),
    US.join(['企业微信', 'wecom', '4294967295', '1', 'a\U0001F600', '\ud800']),
    US.join(['QQ邮箱', 'qqmail', '10', '2', '新邮件'])]))
put('notify_helper', 'denied', '--once\0\x02\x02access denied\0')
# a numberless row after the largest row number (once an integer overflow)
put('workbook', 'rows_past_end', xlsx([("话术数据", '<sheetData>%s<row r="2147483647"/><row>%s</row></sheetData>' % (
    row(1, [inl(cols[i] + '1', own_headers[i]) for i in range(4)]), inl('A2', 'g') + inl('B2', 'c') + inl('D2', 'x')))]))

# the QQ capability file: as written, the time as a number, keys missing, damaged
put('qq_capabilities', 'written', json.dumps({"schema_version": 1, "exe_path": "C:/Program Files/Tencent/QQNT/QQ.exe",
    "process_name": "QQ.exe", "exe_last_modified_ms": "1700000000000", "detected_at": "2026-12-14T10:00:00Z",
    "uia_unread_known": True, "uia_unread_available": False, "uia_chat_known": False, "uia_chat_available": False},
    ensure_ascii=False, indent=4))
put('qq_capabilities', 'number_time', j({"exe_path": "/opt/qq/qq", "exe_last_modified_ms": 1.7e12, "uia_chat_known": True}))
put('qq_capabilities', 'partial', j({"uia_unread_available": True, "exe_last_modified_ms": "99999999999999999999"}))
put('qq_capabilities', 'array', '[{"exe_path": "C:/QQ.exe"}]')
# a time too large for 64 bits (once a float-to-integer overflow)
put('qq_capabilities', 'huge_time', '{"exe_last_modified_ms": 1.7e19}')

# update replies: running version NUL API base address NUL reply body
def offer(**v):
    d = {"enforce": 0, "newversion": "4.5.0", "downloadurl": "https://dl.example.com/tivra-4.5.0.zip",
         "packagesize": 123456, "upgradetext": "修复若干问题", "oldversion": ""}
    d.update(v)
    return j({"code": 1, "msg": "ok", "data": {"versiondata": d}})
put('update_replies', 'offer', '4.4.162\0https://api.example.com\0' + offer())
put('update_replies', 'patterns', '4.4.162\0https://api.example.com\0' + offer(
    oldversion="4.4.100-162", enforce=1, packagesize="98765"))
put('update_replies', 'wildcards', '4.3.9\0https://api.example.com\0' + offer(oldversion="4.*. 1-3 ", newversion="4.3.10"))
put('update_replies', 'loopback', '4.4.1\0http://127.0.0.1:8080\0' + offer(
    downloadurl="http://localhost:8080/x.zip", packagesize=-5, newversion="v5"))
put('update_replies', 'unusable', '1.0\0http://api.example.com\0' + j({"code": 1, "data": {"versiondata": []}}))

# AI replies: candidate ids NUL reply body (read by every reader)
put('ai_replies', 'chat_context', '1,2\0' + j({"code": 200, "data": {
    "chat_title": " 张三 ", "full_context": "[对方] 在吗\n[我方] 在",
    "messages": [{"role": "peer", "text": "在吗"}, {"role": "self", "text": "在"}, {"role": "", "text": "x"}, 5],
    "customer_messages": ["在吗", " ", 7]}}))
put('ai_replies', 'unread', '0\0' + j({"code": 200, "data": {
    "conversation_list_rect": {"x": 0, "y": 60, "w": 360, "h": 640},
    "unread_sessions": [
        {"title": "张三", "unread_count": 3, "unread_count_text": "3",
         "row_rect": {"x": 0, "y": 80, "w": 300, "h": 60}, "click_point": {"x": 150, "y": 110},
         "row_rect_norm": {"x": 0.0, "y": 0.125, "w": 0.83, "h": 0.09}, "click_point_norm": {"x": 0.42, "y": 0.17},
         "is_system_session": False, "confidence": 0.9, "reason": "red badge"},
        {"title": "", "unread_count": 1}, {"title": "李四", "unread_count": 2.5, "unread_count_text": "99+"},
        {"title": "订阅号", "unread_count": 1e300, "is_system_session": True}]}}))
put('ai_replies', 'match', '11,12,13\0' + j({"code": 200, "data": {
    "match_id": 12, "content": "您好，已为您处理", "generated_replies": ["回复一", " ", "回复二"],
    "arbitration_llm_provider": "p", "arbitration_llm_env": "prod"}}))
put('ai_replies', 'match_stray', '11\0' + j({"code": 200, "data": {
    "match_id": "99", "content": {"x": [1]}, "generated_replies": "[\"甲\", \"乙\"]"}}))
put('ai_replies', 'generated', '\0' + j({"code": 200, "data": {"match_id": 0, "content": " 新写的回复 "}}))

# the notification helper's bus reader: records of fields (see the target),
# or 'M' and marshalled messages
put('notify_dbus', 'notify_return_closed', RS.join([
    US.join(['N', ':1.42', '', '7', 'susssahi', 'QQ', '0', 'qq', '张三', '在吗？', 'default,打开',
             'desktop-entry=qq,urgency=#1', '5000']),
    US.join(['R', ':1.5', ':1.42', '7', 'u', '31']),
    US.join(['N', ':1.43', '', '8', 'susssahi', '微信', '31', '', '李四', '你好', '', 'desktop-entry=#3', '-1']),
    US.join(['C', ':1.5', '', '9', 'uu', '31', '2']),
    US.join(['N', 'org.example.App', '', '10', 'sussss', 'x', '0', '', 'a', 'b', 'c']),
    US.join(['X', ':1.9', '', '11', 'uv', '1', 'y'])]))

def dbus_message(kind, serial, fields, signature, body):
    """A little-endian D-Bus message: fields is a list of (code, type, value)."""
    def pad(buf, n):
        return buf + b'\0' * (-len(buf) % n)
    hdr = b''
    for code, t, value in fields:
        hdr = pad(hdr, 8) + bytes([code]) + bytes([1]) + t.encode() + b'\0'
        if t in 'so':
            hdr = pad(hdr, 4) + struct.pack('<I', len(value.encode())) + value.encode() + b'\0'
        elif t == 'g':
            hdr += bytes([len(value)]) + value.encode() + b'\0'
        elif t == 'u':
            hdr = pad(hdr, 4) + struct.pack('<I', value)
    start = b'l' + bytes([kind, 0, 1]) + struct.pack('<II', len(body), serial)
    msg = start + struct.pack('<I', len(hdr)) + hdr
    return pad(msg, 8) + body

def dbus_body(args):
    """Marshals (type, value) pairs: s, u, i, as, a{sv} with string variants."""
    out = b''
    def pad(n):
        nonlocal out
        out += b'\0' * (-len(out) % n)
    def string(v):
        nonlocal out
        pad(4)
        out += struct.pack('<I', len(v.encode())) + v.encode() + b'\0'
    for t, v in args:
        if t == 's':
            string(v)
        elif t in 'ui':
            pad(4)
            out += struct.pack('<I' if t == 'u' else '<i', v)
        elif t == 'as':
            pad(4)
            at = len(out)
            out += b'\0\0\0\0'
            begin = len(out)
            for item in v:
                string(item)
            out = out[:at] + struct.pack('<I', len(out) - begin) + out[at + 4:]
        elif t == 'a{sv}':
            pad(4)
            at = len(out)
            out += b'\0\0\0\0'
            pad(8)
            begin = len(out)
            for key, value in v:
                pad(8)
                string(key)
                out += b'\x01s\0'
                string(value)
            out = out[:at] + struct.pack('<I', len(out) - begin) + out[at + 4:]
    return out

notify_args = [('s', 'QQ'), ('u', 0), ('s', 'qq'), ('s', '张三'), ('s', '在吗？'), ('as', ['default', '打开']),
               ('a{sv}', [('desktop-entry', 'qq')]), ('i', 5000)]
notify = dbus_message(1, 7, [(1, 'o', '/org/freedesktop/Notifications'), (2, 's', 'org.freedesktop.Notifications'),
                             (3, 's', 'Notify'), (7, 's', ':1.42'), (8, 'g', 'susssasa{sv}i')],
                      'susssasa{sv}i', dbus_body(notify_args))
answer = dbus_message(2, 3, [(5, 'u', 7), (6, 's', ':1.42'), (7, 's', ':1.5'), (8, 'g', 'u')], 'u',
                      dbus_body([('u', 31)]))
closed = dbus_message(4, 4, [(1, 'o', '/org/freedesktop/Notifications'), (2, 's', 'org.freedesktop.Notifications'),
                             (3, 's', 'NotificationClosed'), (7, 's', ':1.5'), (8, 'g', 'uu')], 'uu',
                      dbus_body([('u', 31), ('u', 2)]))
put('notify_dbus', 'wire', b'M' + notify + answer + notify + closed)
