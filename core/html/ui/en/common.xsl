<?xml version="1.0" encoding="UTF-8"?>
<!-- The frame every page shares: head, style, header. Values are written with
     xsl:value-of and attribute value templates only, so the serializer escapes them. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="frame">
    <xsl:param name="body"/>
    <html lang="en">
      <head>
        <meta charset="UTF-8"/>
        <title><xsl:value-of select="/page/@title"/> - Calendar</title>
        <style>
          body { font-family: sans-serif; margin: 0; color: #222; background: #f6f7f9; }
          header { background: #2d5b8a; color: #fff; padding: 0.6em 1em; }
          header h1 { font-size: 1.2em; margin: 0; display: inline; }
          main { padding: 1em; }
          table.grid { border-collapse: collapse; width: 100%; background: #fff; table-layout: fixed; }
          table.grid th, table.grid td { border: 1px solid #d5d9de; padding: 0.2em 0.4em; vertical-align: top; }
          table.grid th { background: #e9edf2; font-weight: normal; }
          td.hour { width: 4em; color: #666; text-align: right; }
          td.slot { height: 2.2em; }
          td.day { height: 6em; }
          td.week { width: 3em; color: #666; text-align: right; }
          .event, .entry { background: #dbe8f6; border-left: 3px solid #2d5b8a; margin: 1px 0; padding: 0 0.2em; }
          form.dialog { background: #fff; padding: 1em; max-width: 28em; border: 1px solid #d5d9de; }
          form.dialog label { display: block; margin: 0.5em 0 0.2em; }
          form.dialog input[type=text], form.dialog input[type=password] { width: 100%; }
        </style>
      </head>
      <body>
        <header>
          <h1>Calendar</h1>
        </header>
        <main id="page-{/page/@name}">
          <h2><xsl:value-of select="/page/@title"/></h2>
          <xsl:copy-of select="$body"/>
        </main>
      </body>
    </html>
  </xsl:template>

  <xsl:template name="events">
    <xsl:for-each select="event">
      <div class="event"><xsl:value-of select="@summary"/></div>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>
