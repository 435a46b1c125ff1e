<?xml version="1.0" encoding="UTF-8"?>
<!-- The calendar groups, shown as the calendar list shows them; the group dialog returns
     here after a save. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="calendars.xsl"/>
</xsl:stylesheet>
